"""The chemistry behind qov's reference data files: one source for all of them.

tools/make_data.py turns these tables into data/*.dat.  Internal atom names follow the older PDB
style (C1*, O1P, HB1 for the first methylene hydrogen, HO*2); atom_names.dat maps the current
names (C1', OP1, HB3) onto them.

Charges are united-atom OPLS values (Jorgensen and Tirado-Rives, JACS 110 (1988) 1657, for the
proteins; the nucleic-acid backbone and bases follow the same scheme, with the hydroxyl group of
serine reused for every sugar hydroxyl).  Only polar hydrogens carry charge; hydrogens on carbon,
when a file holds them, get zero charge and no Lennard-Jones term.  Two mends keep every residue
charge whole under the generic terminal groups: proline keeps no charge on CD and 0.20 on CA (N
takes -0.20 in place of OPLS's -0.57 with CA and CD at +0.285), and the nucleotide C5* carries
none (the 5' hydroxyl group then balances alone).

Radii are the united-atom ProtOr radii (Tsai, Taylor, Chothia and Gerstein, J. Mol. Biol. 290
(1999) 253), 1.10 A for hydrogen (Bondi's value less its C-H share), Shannon's ionic radii for ions.
"""

# ---------------------------------------------------------------------------------------------
# OPLS type codes: code -> (sigma A, epsilon kcal/mol, note).  Polar hydrogens have no
# Lennard-Jones term of their own (sigma = epsilon = 0), as in OPLS.
OPLS = {
    1: (3.250, 0.170, "N  amide and ring N-H nitrogen"),
    2: (0.000, 0.000, "H  polar hydrogen on N, O or S"),
    3: (3.750, 0.105, "C  carbonyl carbon"),
    4: (2.960, 0.210, "O  carbonyl oxygen"),
    5: (3.800, 0.080, "CH alpha carbon"),
    6: (3.800, 0.118, "CH2 glycine alpha carbon"),
    7: (3.910, 0.160, "CH3 aliphatic"),
    8: (3.905, 0.118, "CH2 aliphatic"),
    9: (3.850, 0.080, "CH aliphatic"),
    10: (3.750, 0.110, "CH aromatic"),
    11: (3.750, 0.105, "C aromatic, no hydrogen"),
    12: (3.070, 0.170, "O hydroxyl"),
    13: (3.550, 0.250, "S thiol, thioether, disulfide"),
    14: (3.250, 0.170, "N ammonium"),
    15: (2.960, 0.210, "O carboxylate"),
    16: (3.750, 0.105, "C carboxylate"),
    17: (3.250, 0.170, "N guanidinium"),
    18: (3.750, 0.105, "C guanidinium"),
    19: (3.250, 0.170, "N aromatic ring without hydrogen"),
    20: (3.905, 0.175, "CH3 bonded to sulphur"),
    21: (3.905, 0.118, "CH2 bonded to sulphur"),
    22: (3.15061, 0.1521, "O water (TIP3P)"),
    23: (0.000, 0.000, "H water (TIP3P)"),
    24: (3.740, 0.200, "P phosphate"),
    25: (2.960, 0.210, "O phosphate, non-bridging"),
    26: (3.000, 0.170, "O ether and phosphate ester"),
    27: (3.800, 0.080, "CH sugar"),
    28: (3.905, 0.118, "CH2 sugar"),
    29: (3.250, 0.170, "N base ring"),
    30: (3.250, 0.170, "N base amino group"),
    31: (3.750, 0.105, "C base ring, no hydrogen"),
    32: (3.750, 0.110, "CH base ring"),
    33: (3.800, 0.170, "CH3 thymine methyl"),
    34: (2.960, 0.210, "O base carbonyl"),
    35: (3.700, 0.300, "Se selenomethionine (estimate from S)"),
    36: (0.000, 0.000, "H on carbon, given explicitly"),
    40: (3.330, 0.00277, "Na+ (Aqvist 1990)"),
    41: (4.935, 0.000328, "K+ (Aqvist 1990)"),
    42: (1.644, 0.875, "Mg2+ (Aqvist 1990)"),
    43: (2.412, 0.450, "Ca2+ (Aqvist 1990)"),
    44: (1.960, 0.0125, "Zn2+"),
    45: (4.417, 0.118, "Cl- (Chandrasekhar, Spellmeyer, Jorgensen 1984)"),
    46: (2.000, 0.050, "other transition-metal ions"),
    47: (4.624, 0.090, "Br-"),
    48: (5.167, 0.070, "I-"),
    49: (2.940, 0.061, "F"),
}

# ---------------------------------------------------------------------------------------------
# Atom kinds: key -> (radius A, OPLS code).
KINDS = {
    "N": (1.64, 1), "NH3": (1.64, 14), "NR": (1.64, 17), "NA": (1.64, 19), "NAH": (1.64, 1),
    "H": (1.10, 2), "HC": (1.10, 36), "HW": (1.10, 23),
    "C": (1.61, 3), "O": (1.42, 4), "CA": (1.88, 5), "CAG": (1.88, 6),
    "CH3": (1.88, 7), "CH2": (1.88, 8), "CH1": (1.88, 9), "CRH": (1.76, 10), "CR": (1.61, 11),
    "OH": (1.46, 12), "S": (1.77, 13), "O2": (1.42, 15), "C2": (1.61, 16), "CZ": (1.61, 18),
    "CS3": (1.88, 20), "CS2": (1.88, 21), "OW": (1.40, 22), "SE": (1.90, 35),
    "P": (1.80, 24), "OP": (1.42, 25), "OS": (1.46, 26), "CHS": (1.88, 27), "CH2S": (1.88, 28),
    "NB": (1.64, 29), "NB2": (1.64, 30), "NBH": (1.64, 29), "CB": (1.61, 31), "CBH": (1.76, 32),
    "CM": (1.88, 33), "OB": (1.42, 34),
}

# Hydrogen-bond codes.  Donor codes sit on the polar hydrogen, acceptor codes on the acceptor.
D_NH, D_NH3, D_OH = 1, 2, 3                    # N-H, charged N-H, O-H
A_OH, A_OM, A_S, A_CO, A_NAR = 1, 2, 3, 4, 5   # hydroxyl/ether O, charged O, S, carbonyl O, ring N
HBOND_PAIRS = {  # (donor, acceptor): (well depth kcal/mol, optimum H...A distance A)
    (D_NH, A_OH): (4.0, 1.90), (D_NH, A_OM): (5.0, 1.90), (D_NH, A_S): (1.0, 2.50),
    (D_NH, A_CO): (5.0, 1.90), (D_NH, A_NAR): (4.0, 2.00),
    (D_NH3, A_OH): (5.0, 1.90), (D_NH3, A_OM): (6.0, 1.85), (D_NH3, A_S): (1.0, 2.50),
    (D_NH3, A_CO): (5.5, 1.90), (D_NH3, A_NAR): (5.0, 2.00),
    (D_OH, A_OH): (5.0, 1.90), (D_OH, A_OM): (5.5, 1.85), (D_OH, A_S): (1.0, 2.50),
    (D_OH, A_CO): (5.0, 1.90), (D_OH, A_NAR): (5.0, 2.00),
}

# ---------------------------------------------------------------------------------------------
# Residues.  An atom is (name, kind, charge, class, donor code, acceptor code, hydrogens on it).
# The last field counts the hydrogens a united atom stands for: the names of those hydrogens,
# when a file gives them, are typed with zero charge.


def A(name, kind, q, cls, d=0, a=0, nh=0):
    return (name, kind, q, cls, d, a, nh)


BACKBONE = [A("N", "N", -0.57, "b"), A("H", "H", 0.37, "b", d=D_NH), A("CA", "CA", 0.20, "b", nh=1),
            A("C", "C", 0.50, "b"), A("O", "O", -0.50, "b", a=A_CO)]
BACKBONE_BONDS = "N-H N-CA CA-C C-O C-OXT N-H1 N-H2 N-H3"


def amino(side, bonds, gly=False, pro=False):
    atoms = [list(a) for a in BACKBONE]
    if gly:
        atoms[2] = list(A("CA", "CAG", 0.20, "b", nh=2))
    if pro:
        atoms = [x for x in atoms if x[0] != "H"]
        atoms[0][2] = -0.20   # N: takes the +0.285 of CD and of CA beyond 0.20
        atoms[1][2] = 0.20    # CA
    return {"kind": "AA", "atoms": [tuple(a) for a in atoms] + side,
            "bonds": BACKBONE_BONDS + " " + bonds}


HIS_RING = "CA-CB CB-CG CG-ND1 ND1-CE1 CE1-NE2 NE2-CD2 CD2-CG ND1-HD1 NE2-HE2"


def his(hd1, he2, q):
    """q: charges of CG ND1 HD1 CE1 NE2 HE2 CD2."""
    side = [A("CB", "CH2", 0.0, "s", nh=2), A("CG", "CR", q[0], "s"),
            A("ND1", "NAH" if hd1 else "NA", q[1], "s", a=0 if hd1 else A_NAR)]
    if hd1:
        side.append(A("HD1", "H", q[2], "s", d=D_NH3 if (hd1 and he2) else D_NH))
    side += [A("CE1", "CRH", q[3], "s", nh=1),
             A("NE2", "NAH" if he2 else "NA", q[4], "s", a=0 if he2 else A_NAR)]
    if he2:
        side.append(A("HE2", "H", q[5], "s", d=D_NH3 if (hd1 and he2) else D_NH))
    side.append(A("CD2", "CRH", q[6], "s", nh=1))
    return amino(side, HIS_RING)


AMINO = {
    "ALA": amino([A("CB", "CH3", 0.0, "s", nh=3)], "CA-CB"),
    "GLY": amino([], "", gly=True),
    "SER": amino([A("CB", "CH2", 0.265, "s", nh=2), A("OG", "OH", -0.70, "s", a=A_OH),
                  A("HG", "H", 0.435, "s", d=D_OH)], "CA-CB CB-OG OG-HG"),
    "CYS": amino([A("CB", "CS2", 0.18, "s", nh=2), A("SG", "S", -0.45, "s", a=A_S),
                  A("HG", "H", 0.27, "s")], "CA-CB CB-SG SG-HG"),
    "CYX": amino([A("CB", "CS2", 0.0, "s", nh=2), A("SG", "S", 0.0, "s")], "CA-CB CB-SG"),
    "VAL": amino([A("CB", "CH1", 0.0, "s", nh=1), A("CG1", "CH3", 0.0, "s", nh=3),
                  A("CG2", "CH3", 0.0, "s", nh=3)], "CA-CB CB-CG1 CB-CG2"),
    "THR": amino([A("CB", "CH1", 0.265, "s", nh=1), A("OG1", "OH", -0.70, "s", a=A_OH),
                  A("HG1", "H", 0.435, "s", d=D_OH), A("CG2", "CH3", 0.0, "s", nh=3)],
                 "CA-CB CB-OG1 OG1-HG1 CB-CG2"),
    "LEU": amino([A("CB", "CH2", 0.0, "s", nh=2), A("CG", "CH1", 0.0, "s", nh=1),
                  A("CD1", "CH3", 0.0, "s", nh=3), A("CD2", "CH3", 0.0, "s", nh=3)],
                 "CA-CB CB-CG CG-CD1 CG-CD2"),
    "ILE": amino([A("CB", "CH1", 0.0, "s", nh=1), A("CG1", "CH2", 0.0, "s", nh=2),
                  A("CG2", "CH3", 0.0, "s", nh=3), A("CD1", "CH3", 0.0, "s", nh=3)],
                 "CA-CB CB-CG1 CB-CG2 CG1-CD1"),
    "PRO": amino([A("CB", "CH2", 0.0, "s", nh=2), A("CG", "CH2", 0.0, "s", nh=2),
                  A("CD", "CH2", 0.0, "s", nh=2)], "CA-CB CB-CG CG-CD CD-N", pro=True),
    "PHE": amino([A("CB", "CH2", 0.0, "s", nh=2), A("CG", "CR", 0.0, "s"),
                  A("CD1", "CRH", 0.0, "s", nh=1), A("CD2", "CRH", 0.0, "s", nh=1),
                  A("CE1", "CRH", 0.0, "s", nh=1), A("CE2", "CRH", 0.0, "s", nh=1),
                  A("CZ", "CRH", 0.0, "s", nh=1)],
                 "CA-CB CB-CG CG-CD1 CG-CD2 CD1-CE1 CD2-CE2 CE1-CZ CE2-CZ"),
    "TYR": amino([A("CB", "CH2", 0.0, "s", nh=2), A("CG", "CR", 0.0, "s"),
                  A("CD1", "CRH", 0.0, "s", nh=1), A("CD2", "CRH", 0.0, "s", nh=1),
                  A("CE1", "CRH", 0.0, "s", nh=1), A("CE2", "CRH", 0.0, "s", nh=1),
                  A("CZ", "CR", 0.265, "s"), A("OH", "OH", -0.70, "s", a=A_OH),
                  A("HH", "H", 0.435, "s", d=D_OH)],
                 "CA-CB CB-CG CG-CD1 CG-CD2 CD1-CE1 CD2-CE2 CE1-CZ CE2-CZ CZ-OH OH-HH"),
    "TRP": amino([A("CB", "CH2", 0.0, "s", nh=2), A("CG", "CR", 0.0, "s"),
                  A("CD1", "CRH", 0.15, "s", nh=1), A("CD2", "CR", 0.0, "s"),
                  A("NE1", "NAH", -0.57, "s"), A("HE1", "H", 0.42, "s", d=D_NH),
                  A("CE2", "CR", 0.0, "s"), A("CE3", "CRH", 0.0, "s", nh=1),
                  A("CZ2", "CRH", 0.0, "s", nh=1), A("CZ3", "CRH", 0.0, "s", nh=1),
                  A("CH2", "CRH", 0.0, "s", nh=1)],
                 "CA-CB CB-CG CG-CD1 CG-CD2 CD1-NE1 NE1-HE1 NE1-CE2 CD2-CE2 CD2-CE3 "
                 "CE2-CZ2 CE3-CZ3 CZ2-CH2 CZ3-CH2"),
    "MET": amino([A("CB", "CH2", 0.0, "s", nh=2), A("CG", "CS2", 0.235, "s", nh=2),
                  A("SD", "S", -0.47, "s", a=A_S), A("CE", "CS3", 0.235, "s", nh=3)],
                 "CA-CB CB-CG CG-SD SD-CE"),
    "MSE": amino([A("CB", "CH2", 0.0, "s", nh=2), A("CG", "CS2", 0.235, "s", nh=2),
                  A("Se", "SE", -0.47, "s"), A("CE", "CS3", 0.235, "s", nh=3)],
                 "CA-CB CB-CG CG-Se Se-CE"),
    "ASN": amino([A("CB", "CH2", 0.0, "s", nh=2), A("CG", "C", 0.50, "s"),
                  A("OD1", "O", -0.50, "s", a=A_CO), A("ND2", "N", -0.85, "s"),
                  A("HD21", "H", 0.425, "s", d=D_NH), A("HD22", "H", 0.425, "s", d=D_NH)],
                 "CA-CB CB-CG CG-OD1 CG-ND2 ND2-HD21 ND2-HD22"),
    "GLN": amino([A("CB", "CH2", 0.0, "s", nh=2), A("CG", "CH2", 0.0, "s", nh=2),
                  A("CD", "C", 0.50, "s"), A("OE1", "O", -0.50, "s", a=A_CO),
                  A("NE2", "N", -0.85, "s"), A("HE21", "H", 0.425, "s", d=D_NH),
                  A("HE22", "H", 0.425, "s", d=D_NH)],
                 "CA-CB CB-CG CG-CD CD-OE1 CD-NE2 NE2-HE21 NE2-HE22"),
    "ASP": amino([A("CB", "CH2", -0.10, "s", nh=2), A("CG", "C2", 0.70, "s"),
                  A("OD1", "O2", -0.80, "s", a=A_OM), A("OD2", "O2", -0.80, "s", a=A_OM)],
                 "CA-CB CB-CG CG-OD1 CG-OD2"),
    "GLU": amino([A("CB", "CH2", 0.0, "s", nh=2), A("CG", "CH2", -0.10, "s", nh=2),
                  A("CD", "C2", 0.70, "s"), A("OE1", "O2", -0.80, "s", a=A_OM),
                  A("OE2", "O2", -0.80, "s", a=A_OM)],
                 "CA-CB CB-CG CG-CD CD-OE1 CD-OE2"),
    "LYS": amino([A("CB", "CH2", 0.0, "s", nh=2), A("CG", "CH2", 0.0, "s", nh=2),
                  A("CD", "CH2", 0.0, "s", nh=2), A("CE", "CH2", 0.31, "s", nh=2),
                  A("NZ", "NH3", -0.30, "s"), A("HZ1", "H", 0.33, "s", d=D_NH3),
                  A("HZ2", "H", 0.33, "s", d=D_NH3), A("HZ3", "H", 0.33, "s", d=D_NH3)],
                 "CA-CB CB-CG CG-CD CD-CE CE-NZ NZ-HZ1 NZ-HZ2 NZ-HZ3"),
    "ARG": amino([A("CB", "CH2", 0.0, "s", nh=2), A("CG", "CH2", 0.0, "s", nh=2),
                  A("CD", "CH2", 0.30, "s", nh=2), A("NE", "NR", -0.70, "s"),
                  A("HE", "H", 0.44, "s", d=D_NH3), A("CZ", "CZ", 0.64, "s"),
                  A("NH1", "NR", -0.80, "s"), A("HH11", "H", 0.48, "s", d=D_NH3),
                  A("HH12", "H", 0.48, "s", d=D_NH3), A("NH2", "NR", -0.80, "s"),
                  A("HH21", "H", 0.48, "s", d=D_NH3), A("HH22", "H", 0.48, "s", d=D_NH3)],
                 "CA-CB CB-CG CG-CD CD-NE NE-HE NE-CZ CZ-NH1 CZ-NH2 NH1-HH11 NH1-HH12 "
                 "NH2-HH21 NH2-HH22"),
    # HIS is the delta tautomer (a file naming HD1 alone keeps the name HIS); HID is its other
    # name; HIE is the epsilon tautomer and HIP the charged form.
    "HIS": his(True, False, (0.13, -0.57, 0.42, 0.41, -0.49, 0.0, 0.10)),
    "HID": his(True, False, (0.13, -0.57, 0.42, 0.41, -0.49, 0.0, 0.10)),
    "HIE": his(False, True, (0.13, -0.49, 0.0, 0.41, -0.57, 0.42, 0.10)),
    "HIP": his(True, True, (0.33, -0.54, 0.46, 0.50, -0.54, 0.46, 0.33)),
}
ONE_LETTER = {"ALA": "A", "ARG": "R", "ASN": "N", "ASP": "D", "CYS": "C", "CYX": "C", "GLN": "Q",
              "GLU": "E", "GLY": "G", "HIS": "H", "HID": "H", "HIE": "H", "HIP": "H", "ILE": "I",
              "LEU": "L", "LYS": "K", "MET": "M", "MSE": "M", "PHE": "F", "PRO": "P", "SER": "S",
              "THR": "T", "TRP": "W", "TYR": "Y", "VAL": "V"}

# Chain ends of amino acids.  NTER takes the charged amine (+1), CTER the carboxylate (-1).
NTER = [A("N", "NH3", -0.30, "b"), A("H1", "H", 0.33, "b", d=D_NH3),
        A("H2", "H", 0.33, "b", d=D_NH3), A("H3", "H", 0.33, "b", d=D_NH3),
        A("CA", "CA", 0.31, "b", nh=1)]
CTER = [A("CA", "CA", 0.10, "b", nh=1), A("C", "C2", 0.70, "b"), A("O", "O2", -0.80, "b", a=A_OM),
        A("OXT", "O2", -0.80, "b", a=A_OM)]

# ---------------------------------------------------------------------------------------------
# Nucleotides: the phosphate (P, O1P, O2P, O5*) carries -1, sugar and base are neutral.
SUGAR = [A("P", "P", 1.10, "b"), A("O1P", "OP", -0.85, "b", a=A_OM),
         A("O2P", "OP", -0.85, "b", a=A_OM), A("O5*", "OS", -0.40, "b", a=A_OH),
         A("C5*", "CH2S", 0.0, "b", nh=2), A("C4*", "CHS", 0.20, "b", nh=1),
         A("O4*", "OS", -0.40, "b", a=A_OH), A("C3*", "CHS", 0.40, "b", nh=1),
         A("O3*", "OS", -0.40, "b", a=A_OH), A("C2*", "CH2S", 0.0, "b", nh=2),
         A("C1*", "CHS", 0.20, "b", nh=1)]
SUGAR_BONDS = "P-O1P P-O2P P-O3P P-O5* O5*-C5* C5*-C4* C4*-O4* C4*-C3* C3*-O3* C3*-C2* " \
              "C2*-C1* C1*-O4* C2*-O2* O2*-HO*2 O3*-HO*3 O5*-HO*5"

BASES = {
    "A": ([A("N9", "NB", -0.10, "s"), A("C8", "CBH", 0.25, "s", nh=1),
           A("N7", "NB", -0.55, "s", a=A_NAR), A("C5", "CB", 0.10, "s"), A("C6", "CB", 0.50, "s"),
           A("N6", "NB2", -0.80, "s"), A("H61", "H", 0.40, "s", d=D_NH),
           A("H62", "H", 0.40, "s", d=D_NH), A("N1", "NB", -0.60, "s", a=A_NAR),
           A("C2", "CBH", 0.40, "s", nh=1), A("N3", "NB", -0.60, "s", a=A_NAR),
           A("C4", "CB", 0.60, "s")],
          "C1*-N9 N9-C8 C8-N7 N7-C5 C5-C6 C6-N6 N6-H61 N6-H62 C6-N1 N1-C2 C2-N3 N3-C4 C4-C5 "
          "C4-N9"),
    "G": ([A("N9", "NB", -0.10, "s"), A("C8", "CBH", 0.25, "s", nh=1),
           A("N7", "NB", -0.55, "s", a=A_NAR), A("C5", "CB", 0.10, "s"), A("C6", "CB", 0.55, "s"),
           A("O6", "OB", -0.55, "s", a=A_CO), A("N1", "NBH", -0.60, "s"),
           A("H1", "H", 0.40, "s", d=D_NH), A("C2", "CB", 0.60, "s"), A("N2", "NB2", -0.80, "s"),
           A("H21", "H", 0.40, "s", d=D_NH), A("H22", "H", 0.40, "s", d=D_NH),
           A("N3", "NB", -0.60, "s", a=A_NAR), A("C4", "CB", 0.50, "s")],
          "C1*-N9 N9-C8 C8-N7 N7-C5 C5-C6 C6-O6 C6-N1 N1-H1 N1-C2 C2-N2 N2-H21 N2-H22 C2-N3 "
          "N3-C4 C4-C5 C4-N9"),
    "C": ([A("N1", "NB", -0.20, "s"), A("C2", "CB", 0.60, "s"), A("O2", "OB", -0.55, "s", a=A_CO),
           A("N3", "NB", -0.70, "s", a=A_NAR), A("C4", "CB", 0.60, "s"),
           A("N4", "NB2", -0.80, "s"), A("H41", "H", 0.40, "s", d=D_NH),
           A("H42", "H", 0.40, "s", d=D_NH), A("C5", "CBH", -0.10, "s", nh=1),
           A("C6", "CBH", 0.35, "s", nh=1)],
          "C1*-N1 N1-C2 C2-O2 C2-N3 N3-C4 C4-N4 N4-H41 N4-H42 C4-C5 C5-C6 C6-N1"),
    "T": ([A("N1", "NB", -0.20, "s"), A("C2", "CB", 0.55, "s"), A("O2", "OB", -0.55, "s", a=A_CO),
           A("N3", "NBH", -0.50, "s"), A("H3", "H", 0.40, "s", d=D_NH), A("C4", "CB", 0.50, "s"),
           A("O4", "OB", -0.55, "s", a=A_CO), A("C5", "CB", 0.05, "s"),
           A("C5M", "CM", 0.0, "s", nh=3), A("C6", "CBH", 0.30, "s", nh=1)],
          "C1*-N1 N1-C2 C2-O2 C2-N3 N3-H3 N3-C4 C4-O4 C4-C5 C5-C5M C5-C6 C6-N1"),
    "U": ([A("N1", "NB", -0.20, "s"), A("C2", "CB", 0.55, "s"), A("O2", "OB", -0.55, "s", a=A_CO),
           A("N3", "NBH", -0.50, "s"), A("H3", "H", 0.40, "s", d=D_NH), A("C4", "CB", 0.50, "s"),
           A("O4", "OB", -0.55, "s", a=A_CO), A("C5", "CBH", 0.05, "s", nh=1),
           A("C6", "CBH", 0.30, "s", nh=1)],
          "C1*-N1 N1-C2 C2-O2 C2-N3 N3-H3 N3-C4 C4-O4 C4-C5 C5-C6 C6-N1"),
}
# Residue name -> (base, kind in residue_types.dat).  A, C, G serve DNA and RNA alike: typing
# picks the RNA atoms from the RNAP group when the residue has an O2* atom.
NUCLEOTIDES = {"A": ("A", "DNA"), "C": ("C", "DNA"), "G": ("G", "DNA"), "T": ("T", "DNA"),
               "U": ("U", "RNA"), "DA": ("A", "DNA"), "DC": ("C", "DNA"), "DG": ("G", "DNA"),
               "DT": ("T", "DNA"), "+A": ("A", "DNA"), "+C": ("C", "DNA"), "+G": ("G", "DNA"),
               "+T": ("T", "DNA"), "+U": ("U", "RNA")}
RNA_NAMES = ["A", "C", "G", "U", "+A", "+C", "+G", "+U"]

# 5' hydroxyl (also typed for a first residue that keeps its phosphate; O3P is the extra oxygen of
# a 5' phosphate), 3' hydroxyl, and the RNA 2' hydroxyl.  Each group is neutral.
TER5 = [A("C5*", "CH2S", 0.265, "b", nh=2), A("O5*", "OH", -0.70, "b", a=A_OH),
        A("HO*5", "H", 0.435, "b", d=D_OH), A("O3P", "OP", -0.90, "b", a=A_OM)]
TER3 = [A("C3*", "CHS", 0.265, "b", nh=1), A("O3*", "OH", -0.70, "b", a=A_OH),
        A("HO*3", "H", 0.435, "b", d=D_OH)]
RNAP = [A("C2*", "CHS", 0.265, "b", nh=1), A("O2*", "OH", -0.70, "b", a=A_OH),
        A("HO*2", "H", 0.435, "b", d=D_OH)]

# Water (TIP3P charges): class 'w' keeps its hydrogens out of the polar hydrogens added.
WATER = [A("O", "OW", -0.834, "w", a=A_OH), A("H1", "HW", 0.417, "w", d=D_OH),
         A("H2", "HW", 0.417, "w", d=D_OH)]
WATER_NAMES = ["HOH", "WAT", "DOD", "H2O"]

# Elements and ions: internal name, radius, charge, OPLS code, PDB spelling from column 13.
ELEMENTS = [("C", 1.88, 0.0, 8, None), ("N", 1.64, 0.0, 1, None), ("O", 1.42, 0.0, 4, None),
            ("S", 1.77, 0.0, 13, None), ("P", 1.80, 0.0, 24, None), ("H", 1.10, 0.0, 36, None),
            ("F", 1.47, 0.0, 49, None), ("Se", 1.90, 0.0, 35, "SE"),
            ("Na", 1.02, 1.0, 40, "NA"), ("K", 1.38, 1.0, 41, "K"), ("Li", 0.76, 1.0, 40, "LI"),
            ("Mg", 0.72, 2.0, 42, "MG"), ("Ca", 1.00, 2.0, 43, "CA"), ("Sr", 1.18, 2.0, 43, "SR"),
            ("Ba", 1.35, 2.0, 43, "BA"), ("Zn", 0.74, 2.0, 44, "ZN"), ("Fe", 0.78, 2.0, 46, "FE"),
            ("Mn", 0.83, 2.0, 46, "MN"), ("Cu", 0.73, 2.0, 46, "CU"), ("Co", 0.75, 2.0, 46, "CO"),
            ("Ni", 0.69, 2.0, 46, "NI"), ("Cd", 0.95, 2.0, 46, "CD"), ("Hg", 1.02, 2.0, 46, "HG"),
            ("Cl", 1.81, -1.0, 45, "CL"), ("Br", 1.96, -1.0, 47, "BR"), ("I", 2.20, -1.0, 48, "I")]
# Ion residues of one atom, so that they appear in residue_types.dat as non-residues.
ION_RESIDUES = ["NA", "K", "MG", "CA", "ZN", "FE", "FE2", "MN", "CU", "CO", "NI", "CD", "HG",
                "CL", "BR", "IOD", "LI", "SR", "BA"]

# ---------------------------------------------------------------------------------------------
# Polar-hydrogen templates from ideal geometry.  (residue or group, hydrogen, X, X1, X2,
# bond length, angle H-X-X1 in degrees, torsion H-X-X1-X2 in degrees).  The backbone amide
# hydrogen takes X2 from the previous residue (its C).
NH, OH, SH = 1.01, 0.96, 1.34


def aa_templates(res):
    t = []
    names = [a[0] for a in AMINO[res]["atoms"]]
    if "H" in names:
        t.append((res, "H", "N", "CA", "C", NH, 119.0, 180.0))
    side = {
        "SER": [("HG", "OG", "CB", "CA", OH, 109.5, 180.0)],
        "THR": [("HG1", "OG1", "CB", "CA", OH, 109.5, 180.0)],
        "TYR": [("HH", "OH", "CZ", "CE1", OH, 113.0, 0.0)],
        "CYS": [("HG", "SG", "CB", "CA", SH, 96.0, 180.0)],
        "ASN": [("HD21", "ND2", "CG", "OD1", NH, 120.0, 0.0),
                ("HD22", "ND2", "CG", "OD1", NH, 120.0, 180.0)],
        "GLN": [("HE21", "NE2", "CD", "OE1", NH, 120.0, 0.0),
                ("HE22", "NE2", "CD", "OE1", NH, 120.0, 180.0)],
        "LYS": [("HZ1", "NZ", "CE", "CD", NH, 109.5, 180.0),
                ("HZ2", "NZ", "CE", "CD", NH, 109.5, 60.0),
                ("HZ3", "NZ", "CE", "CD", NH, 109.5, -60.0)],
        "ARG": [("HE", "NE", "CD", "CZ", NH, 118.0, 180.0),
                ("HH11", "NH1", "CZ", "NE", NH, 120.0, 0.0),
                ("HH12", "NH1", "CZ", "NE", NH, 120.0, 180.0),
                ("HH21", "NH2", "CZ", "NE", NH, 120.0, 0.0),
                ("HH22", "NH2", "CZ", "NE", NH, 120.0, 180.0)],
        "TRP": [("HE1", "NE1", "CD1", "CE2", NH, 126.0, 180.0)],
    }.get(res, [])
    if res in ("HIS", "HID", "HIP"):
        side.append(("HD1", "ND1", "CG", "CE1", NH, 126.0, 180.0))
    if res in ("HIE", "HIP"):
        side.append(("HE2", "NE2", "CD2", "CE1", NH, 126.0, 180.0))
    return t + [(res,) + s for s in side]


def nucleotide_templates(res, base):
    side = {
        "A": [("H61", "N6", "C6", "N1", NH, 120.0, 0.0), ("H62", "N6", "C6", "N1", NH, 120.0, 180.0)],
        "G": [("H1", "N1", "C6", "C2", NH, 117.0, 180.0),
              ("H21", "N2", "C2", "N1", NH, 120.0, 0.0), ("H22", "N2", "C2", "N1", NH, 120.0, 180.0)],
        "C": [("H41", "N4", "C4", "N3", NH, 120.0, 0.0), ("H42", "N4", "C4", "N3", NH, 120.0, 180.0)],
        "T": [("H3", "N3", "C2", "C4", NH, 116.5, 180.0)],
        "U": [("H3", "N3", "C2", "C4", NH, 116.5, 180.0)],
    }[base]
    t = [(res,) + s for s in side]
    if res in RNA_NAMES:
        t.append((res, "HO*2", "O2*", "C2*", "C1*", OH, 109.5, 180.0))
    return t


GROUP_TEMPLATES = [
    ("NTER", "H1", "N", "CA", "C", NH, 109.5, 180.0),
    ("NTER", "H2", "N", "CA", "C", NH, 109.5, 60.0),
    ("NTER", "H3", "N", "CA", "C", NH, 109.5, -60.0),
    ("5TER", "HO*5", "O5*", "C5*", "C4*", OH, 109.5, 180.0),
    ("3TER", "HO*3", "O3*", "C3*", "C4*", OH, 109.5, 180.0),
]

# ---------------------------------------------------------------------------------------------
# Side-chain torsions (IUPAC-IUB 1970): the atoms of chi 1, chi 2, ... in chain order.
CHI = {
    "ARG": "N CA CB CG CD NE CZ", "ASN": "N CA CB CG OD1", "ASP": "N CA CB CG OD1",
    "CYS": "N CA CB SG", "GLN": "N CA CB CG CD OE1", "GLU": "N CA CB CG CD OE1",
    "HIS": "N CA CB CG ND1", "ILE": "N CA CB CG1 CD1", "LEU": "N CA CB CG CD1",
    "LYS": "N CA CB CG CD CE NZ", "MET": "N CA CB CG SD CE", "PHE": "N CA CB CG CD1",
    "SER": "N CA CB OG", "THR": "N CA CB OG1", "TRP": "N CA CB CG CD1", "TYR": "N CA CB CG CD1",
    "VAL": "N CA CB CG1",
}

# Common rotamers with their frequencies, after the penultimate rotamer library (Lovell, Word,
# Richardson and Richardson, Proteins 40 (2000) 389): (frequency %, chi1, chi2, chi3, chi4).
ROTAMERS = {
    "SER": [(48, 62, 0, 0, 0), (29, -65, 0, 0, 0), (22, -177, 0, 0, 0)],
    "THR": [(49, 62, 0, 0, 0), (43, -65, 0, 0, 0), (7, -175, 0, 0, 0)],
    "CYS": [(55, -65, 0, 0, 0), (26, -177, 0, 0, 0), (18, 62, 0, 0, 0)],
    "VAL": [(73, 175, 0, 0, 0), (20, -60, 0, 0, 0), (6, 63, 0, 0, 0)],
    "LEU": [(59, -65, 175, 0, 0), (29, -177, 65, 0, 0), (2, -172, 145, 0, 0), (2, -85, 65, 0, 0)],
    "ILE": [(60, -65, 170, 0, 0), (15, -57, -60, 0, 0), (13, 62, 170, 0, 0), (8, -177, 170, 0, 0)],
    "PHE": [(44, -65, -85, 0, 0), (33, -177, 80, 0, 0), (13, 62, 90, 0, 0), (9, -65, -30, 0, 0)],
    "TYR": [(34, -65, -85, 0, 0), (34, -177, 80, 0, 0), (13, 62, 90, 0, 0), (9, -65, -30, 0, 0)],
    "TRP": [(34, -65, 95, 0, 0), (18, -177, 90, 0, 0), (16, -177, -105, 0, 0),
            (11, -65, -5, 0, 0), (11, 62, -90, 0, 0)],
    "HIS": [(29, -65, -70, 0, 0), (16, -177, 80, 0, 0), (13, -65, 165, 0, 0),
            (9, 62, -75, 0, 0), (8, -177, -165, 0, 0)],
    "ASN": [(40, -65, -20, 0, 0), (20, 62, -10, 0, 0), (15, -177, 30, 0, 0),
            (12, -174, -20, 0, 0), (9, -65, -75, 0, 0)],
    "ASP": [(51, -70, -15, 0, 0), (21, -177, 0, 0, 0), (15, 62, -10, 0, 0), (9, 62, 30, 0, 0)],
    "MET": [(19, -65, -65, -70, 0), (17, -68, 180, 65, 0), (11, -68, 180, -75, 0),
            (7, -177, 180, 65, 0), (7, -177, 65, 75, 0)],
    "GLU": [(33, -65, 180, -10, 0), (25, -177, 65, 10, 0), (13, -65, -65, -40, 0),
            (7, -177, 180, 0, 0), (5, 62, 180, -20, 0)],
    "GLN": [(38, -65, 180, -25, 0), (16, -65, -65, -40, 0), (15, -177, 65, -100, 0),
            (9, -177, 180, 0, 0), (5, 62, 180, 20, 0)],
    "LYS": [(32, -65, 180, 180, 180), (13, -177, 180, 180, 180), (9, -65, 180, -65, 180),
            (7, -65, 180, 180, -65), (5, 62, 180, 180, 180)],
    "ARG": [(8, -65, 180, 65, 85), (7, -67, 180, 180, 85), (6, -65, 180, 180, 180),
            (5, -177, 180, 180, 180), (5, -67, 180, -65, -85), (4, 62, 180, 180, 180)],
}

# ---------------------------------------------------------------------------------------------
# GRID probes.  A row (atom, residue, probe) says that the atom is a favourable partner of the
# probe: hydrophobic carbons for DRY, acceptor oxygens for N3+ (the charged amine probe), donor
# nitrogens and hydroxyls for O:: (the carboxylate oxygen probe).  The value is an indicative
# GRID energy in kcal/mol, listed only.
GRID_DRY = {"ALA": "CB", "VAL": "CG1 CG2", "LEU": "CD1 CD2 CG", "ILE": "CG1 CG2 CD1",
            "MET": "SD CE", "PHE": "CG CD1 CD2 CE1 CE2 CZ", "TRP": "CD2 CE3 CZ2 CZ3 CH2",
            "TYR": "CD1 CD2 CE1 CE2", "PRO": "CB CG", "CYS": "SG", "CYX": "SG",
            "THR": "CG2", "LYS": "CG CD", "ARG": "CG"}
GRID_N3 = {"ASP": "OD1 OD2", "GLU": "OE1 OE2", "ASN": "OD1", "GLN": "OE1", "SER": "OG",
           "THR": "OG1", "TYR": "OH"}
GRID_O = {"LYS": "NZ", "ARG": "NE NH1 NH2", "HIS": "ND1 NE2", "TRP": "NE1", "ASN": "ND2",
          "GLN": "NE2", "SER": "OG", "THR": "OG1", "TYR": "OH"}

# ---------------------------------------------------------------------------------------------
# Default colours (names from rgb_colours.dat).
ATOM_COLOURS = [("UNK", "C", "grey70"), ("UNK", "N", "RoyalBlue"), ("UNK", "O", "red"),
                ("UNK", "S", "yellow"), ("UNK", "P", "orange"), ("UNK", "H", "white"),
                ("UNK", "F", "PaleGreen"), ("UNK", "Cl", "green"), ("UNK", "Br", "brown"),
                ("UNK", "CL", "green"), ("UNK", "BR", "brown"),
                ("UNK", "I", "purple"), ("UNK", "Se", "gold"), ("UNK", "Na", "blue"),
                ("UNK", "K", "purple"), ("UNK", "Li", "violet"), ("UNK", "Mg", "ForestGreen"),
                ("UNK", "Ca", "grey50"), ("UNK", "Sr", "grey50"), ("UNK", "Ba", "grey50"),
                ("UNK", "Zn", "SlateGray"), ("UNK", "Fe", "DarkOrange"), ("UNK", "Mn", "plum"),
                ("UNK", "Cu", "sienna"), ("UNK", "Co", "pink"), ("UNK", "Ni", "SeaGreen"),
                ("UNK", "Cd", "khaki"), ("UNK", "Hg", "LightSteelBlue"),
                ("UNK", "DRY", "yellow"), ("UNK", "N3+", "blue"), ("UNK", "O::", "red"),
                ("HOH", "O", "cyan"), ("WAT", "O", "cyan"), ("N/A", "*", "grey50")]
CHAIN_PALETTE = ["LightSkyBlue", "PaleGreen", "gold", "salmon", "plum", "aquamarine", "orange",
                 "khaki", "LightPink", "SkyBlue", "YellowGreen", "wheat", "orchid", "turquoise",
                 "tan", "LightCoral"]
