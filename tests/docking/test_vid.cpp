// Packed sample ids: the worked separations, the carry to the next whole Angstrom, the field
// layout and the sample fields read back unchanged.
#include <gtest/gtest.h>

#include <cmath>

#include "docking/qov_vid.h"

namespace {

TEST(PackedIds, WorkedSeparations)
{
    struct Case {
        double r12;
        int whole, fraction, did;
        double back;
    } cases[] = {
        {0.0, 0, 0, 0, 0.00},        {0.05, 0, 1, 1, 0.10},       {0.1, 0, 1, 1, 0.10},
        {0.15, 0, 2, 2, 0.20},       {0.225, 0, 3, 3, 0.25},      {2.5, 2, 6, 38, 2.50},
        {3.96, 3, 12, 60, 3.96},     {3.97, 4, 0, 64, 4.00},      {0.98, 1, 0, 16, 1.00},
        {12.34, 12, 4, 196, 12.30},  {-1.25, 1, 3, 19, 1.25},     {127.9, 127, 11, 2043, 127.90},
        {127.95, 127, 12, 2044, 127.96}, {127.99, 0, 0, 0, 0.00},
    };
    for (const Case &c : cases) {
        qov_vid id = qov_vid_pack(0, 0, c.r12);
        EXPECT_EQ(id >> 24, static_cast<unsigned>(c.whole)) << c.r12;
        EXPECT_EQ((id >> 20) & 15u, static_cast<unsigned>(c.fraction)) << c.r12;
        EXPECT_EQ(qov_vid_did(id), c.did) << c.r12;
        EXPECT_NEAR(qov_vid_r12(id), c.back, 1e-12) << c.r12;
        EXPECT_EQ(id >> 31, 0u) << c.r12;
    }
    EXPECT_EQ(qov_vid_pack(5, 7, 2.5), (2u << 24) + (6u << 20) + (7u << 10) + 5u);
    EXPECT_DOUBLE_EQ(qov_vid_r12_max(), 127.9);
    EXPECT_EQ(qov_vid_lid_max(), 1023);
    EXPECT_EQ(qov_vid_rid_max(), 1023);
}

TEST(PackedIds, SampleFieldsRoundTripAndSortByDistanceFirst)
{
    for (int s = 0; s <= 1023; s++) {
        qov_vid id = qov_vid_pack(s, 1023 - s, 17.25);
        int l, r;
        double r12;
        qov_vid_unpack(id, &l, &r, &r12);
        ASSERT_EQ(l, s);
        ASSERT_EQ(r, 1023 - s);
        ASSERT_DOUBLE_EQ(r12, 17.25);
        ASSERT_EQ(qov_vid_lid(id), s);
        ASSERT_EQ(qov_vid_rid(id), 1023 - s);
    }
    // Indices past the field keep their low bits only.
    EXPECT_EQ(qov_vid_lid(qov_vid_pack(1024 + 3, 0, 1.0)), 3);
    EXPECT_EQ(qov_vid_rid(qov_vid_pack(0, 2048 + 9, 1.0)), 9);
    // Distance is the most significant field, then the receptor sample, then the ligand sample.
    EXPECT_LT(qov_vid_pack(1023, 1023, 4.9), qov_vid_pack(0, 0, 5.0));
    EXPECT_LT(qov_vid_pack(1023, 3, 5.0), qov_vid_pack(0, 4, 5.0));
    // Separations closer than the table's spacing share an id.
    EXPECT_EQ(qov_vid_pack(1, 2, 10.51), qov_vid_pack(1, 2, 10.49));
}

// The scan packs the id of a receptor sample and separation once and puts each ligand sample into
// the low bits: that must be the id packed whole, carries and signs of the separation included.
TEST(PackedIds, LigandFieldAddsToTheIdOfTheRestUnchanged)
{
    for (double r12 : {0.0, 0.98, 0.99, 2.5, 3.97, -1.25, 12.34, 127.95, 127.99})
        for (int r : {0, 1, 642, 1023})
            for (int l : {0, 1, 5, 641, 1022, 1023}) {
                const qov_vid rest = qov_vid_pack(0, r, r12);
                ASSERT_EQ(rest & 1023u, 0u) << r12;
                ASSERT_EQ(qov_vid_pack(l, r, r12), rest | static_cast<qov_vid>(l)) << r12 << " " << r << " " << l;
            }
}

}  // namespace
