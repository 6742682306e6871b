// The matching commands, one table: each command is sent from a macro line and directly; the value
// stored, the line learned and the message are checked. Then the grid spacing's drops, the
// solution view after a job of the other kind, and a learned file replayed onto default records.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "commands/qov_cmd.h"
#include "commands/qov_dispatch.h"
#include "commands/qov_jobs.h"
#include "core/qov_codes.h"
#include "core/qov_state.h"
#include "molecules/qov_molecule.h"
#include "qov_core_test.h"
#include "surfaces/qov_platonic.h"

namespace {

// One table row gives the same command in two forms, a macro line and a direct call, and one check
// of the stored value that serves both. Rows are filled by position, so the field order matters;
// learned stays last because most rows leave it out.
struct command_case {
  const char *line;
  std::function<void()> send;
  std::function<bool()> stored;
  // Searched for as a substring, so a row may give just the start of a message. An empty text
  // matches whatever was printed.
  const char *message;
  // Null means the learned line equals the line sent. It is set where the value is replaced or
  // reformatted on the way, as 100 becomes 80 and 0.3 becomes 0.300000.
  const char *learned = nullptr;
};

class MatchingCommands : public slots_test {
protected:
  void SetUp() override
  {
    slots_test::SetUp();
    setup_platonic();
  }
  // Writes the text to one.mac, overwriting the previous one, and runs it while the capture is
  // alive, so the result holds just what that run printed.
  std::string from_macro(const std::string &text)
  {
    const std::string path = dir + "/one.mac";
    write_text(path, text);
    message_capture log;
    qov_run_macro(path.c_str());
    return log.text();
  }
  // Handed to each learned_lines call together with dir. GoogleTest builds a new fixture object
  // for each test, so it starts at 0 again.
  int lessons = 0;
};

TEST_F(MatchingCommands, EachCodeStoresLearnsAndReports)
{
  // The lambdas read the global ss when they are called, so one check works after either route.
  // The expected distance counts fit whole steps on both sides of the start plus the start itself:
  // range 10 with step 0.25 gives 2 * 20 + 1 = 41, and with step 0.3 gives 2 * 16 + 1 = 33. The
  // twist step is 360 / 100 = 3.6 degrees.
  const command_case cases[] = {
      {"match_alpha_samples 100", [] { qov_update_state(MATCH_ALPHA_SAMPLES, 100); },
       [] { return ss.twist_samples == 100; }, "Twist increments: 100 -> twist steps of 3.6 deg.\n"},
      // Sample counts as for docking: a count that names no set is taken as 80; one above the
      // largest set a search can use (980) is lowered to it with a warning.
      {"matching_ligand_samples 100", [] { qov_update_state(MATCHING_LIGAND_SAMPLES, 100); },
       [] { return ss.ligand_samples == 80; }, "Ligand samples: 80 -> rotational steps of about 20.1 deg.\n",
       "matching_ligand_samples 80"},
      {"matching_ligand_samples 2000", [] { qov_update_state(MATCHING_LIGAND_SAMPLES, 2000); },
       [] { return ss.ligand_samples == 980; },
       "*Warning* MATCHING_LIGAND_SAMPLES: 2000 is outside 12..980 - 980 kept.\n"
       "Ligand samples: 980 -> rotational steps of about 5.7 deg.\n",
       "matching_ligand_samples 980"},
      {"matching_receptor_samples 100", [] { qov_update_state(MATCHING_RECEPTOR_SAMPLES, 100); },
       [] { return ss.receptor_samples == 80; }, "Receptor samples: 80 -> ", "matching_receptor_samples 80"},
      {"matching_receptor_samples 1280", [] { qov_update_state(MATCHING_RECEPTOR_SAMPLES, 1280); },
       [] { return ss.receptor_samples == 980; },
       "*Warning* MATCHING_RECEPTOR_SAMPLES: 1280 is outside 12..980 - 980 kept.\n"
       "Receptor samples: 980 -> rotational steps of about 5.7 deg.\n",
       "matching_receptor_samples 980"},
      {"matching_search_mode 2", [] { qov_update_state(MATCHING_SEARCH_MODE, 2); },
       [] { return ss.mode == 2 && ss.correlation == 1; }, ""},
      {"matching_search_mode 3", [] { qov_update_state(MATCHING_SEARCH_MODE, 3); },
       [] { return ss.mode == 3 && ss.correlation == 1; }, ""},
      {"matching_search_mode 4", [] { qov_update_state(MATCHING_SEARCH_MODE, 4); },
       [] { return ss.mode == 4 && ss.correlation == 0; }, ""},
      {"matching_electrostatics 1", [] { qov_update_state(MATCHING_ELECTROSTATICS, 1); },
       [] { return ss.correlation == 1; }, "Matching with electrostatics.\n"},
      {"matching_electrostatics 0", [] { qov_update_state(MATCHING_ELECTROSTATICS, 0); },
       [] { return ss.correlation == 0; }, "Matching without electrostatics.\n"},
      {"matching_main_scan 8", [] { qov_update_state(MATCHING_MAIN_SCAN, 8); }, [] { return ss.scan_order == 8; },
       ""},
      {"matching_main_search 40", [] { qov_update_state(MATCHING_MAIN_SEARCH, 40); },
       [] { return ss.search_order == 40; }, ""},
      {"matching_r12_range 10", [] { qov_update_state(MATCHING_R12_RANGE, 10); },
       [] { return ss.r12_range == 10 && ss.r12_steps == 41; },
       "R12 range: 10 Angstrom (+/- 5 from starting orientation).\n"
       "R12 steps: 0.25 Angstrom -> total of 41 distances.\n"},
      {"matching_r12_step 0.3", [] { qov_update_state(MATCHING_R12_STEP, 0.3); },
       [] { return ss.r12_step == 0.3 && ss.r12_steps == 33; }, "R12 steps: 0.30 Angstrom -> total of 33 distances.\n",
       "matching_r12_step 0.300000"},
      {"max_matching_solutions 2147483647", [] { qov_update_state(MAX_MATCHING_SOLUTIONS, 2147483647); },
       [] { return ss.max_solutions == 50000; },
       "*Warning* MAX_MATCHING_SOLUTIONS: 2147483647 is outside 1..50000 - 50000 kept.\n",
       "max_matching_solutions 50000"},
      {"max_matching_solutions 0", [] { qov_update_state(MAX_MATCHING_SOLUTIONS, 0); },
       [] { return ss.max_solutions == 1; }, "", "max_matching_solutions 1"},
      {"matching_grid_size 0.8", [] { qov_update_state(MATCHING_GRID_SIZE, 0.8); },
       [] { return ss.grid_size == 0.8; }, "", "matching_grid_size 0.8000"},
  };
  for (const command_case &c : cases) {
    SCOPED_TRACE(c.line);
    // Each row starts from default records, so a value left by the row before cannot satisfy this
    // one, and the R12 rows can count on the default range and step.
    reset_slots();
    std::string said;
    const std::string learned = learned_lines(dir, lessons, c.send, &said);
    // The whole learned text is compared, so an extra line fails as well as a wrong one.
    EXPECT_EQ(learned, std::string(c.learned ? c.learned : c.line) + "\n");
    EXPECT_TRUE(c.stored());
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    // With an empty message the search above cannot fail. The search mode rows must print nothing
    // at all, which is checked here; other rows with an empty message may print something.
    if (c.message[0] == '\0' && std::string(c.line).find("search_mode") != std::string::npos) {
      EXPECT_EQ(said, "");
    }
    // Without this second reset the value stored by the direct call would still be there, and the
    // macro route would pass even if it did nothing.
    reset_slots();
    said = from_macro(std::string(c.line) + "\n");
    EXPECT_TRUE(c.stored());
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    EXPECT_EQ(said.find("not available"), std::string::npos) << said;
  }
}

TEST_F(MatchingCommands, GridSpacingDropsOnlyOnAChangeAndSolutionViewFitsTheJob)
{
  // Marks a molecule record as if its orders had been computed, without running a job. kept looks
  // for the same number, so the two must change together.
  auto made = [](int k) { molecule[k].skin_order = molecule[k].electro_order = 25; };
  auto kept = [](int k) { return molecule[k].skin_order == 25 && molecule[k].electro_order == 25; };
  for (int k : {0, 1}) made(k);
  {
    message_capture quiet;
    qov_update_state(MATCHING_GRID_SIZE, 0.6);  // both records hold it
  }
  EXPECT_TRUE(kept(0) && kept(1));
  // ss.grid_size is still 0.6, so comparing the new spacing with ss alone would find no change;
  // the difference in ds has to be enough to cause the drop.
  ds.grid_size = 0.7;
  {
    message_capture quiet;
    qov_update_state(MATCHING_GRID_SIZE, 0.6);  // the docking spacing differs
  }
  EXPECT_FALSE(kept(0) || kept(1));
  // A spacing outside 0.2..2 A, and a distance step outside 0.1..127.9 A, are refused with their
  // value before anything is dropped.
  for (int k : {0, 1}) made(k);
  std::string said;
  // An empty result means that nothing was learned: a refused value must not reach the learned
  // file.
  EXPECT_EQ(learned_lines(dir, lessons, [] { qov_update_state(MATCHING_GRID_SIZE, 0.0); }, &said), "");
  EXPECT_NE(said.find("*Warning* MATCHING_GRID_SIZE: 0 is outside 0.2..2 - command ignored.\n"), std::string::npos)
      << said;
  // The tiny value must appear as 1e-300 in the message, not rounded to 0.
  EXPECT_EQ(learned_lines(dir, lessons, [] { qov_update_state(MATCHING_GRID_SIZE, 1e-300); }, &said), "");
  EXPECT_NE(said.find("MATCHING_GRID_SIZE: 1e-300 is outside 0.2..2"), std::string::npos) << said;
  EXPECT_EQ(learned_lines(dir, lessons, [] { qov_update_state(MATCHING_GRID_SIZE, HUGE_VAL); }, &said), "");
  EXPECT_NE(said.find("MATCHING_GRID_SIZE: inf is outside 0.2..2"), std::string::npos) << said;
  EXPECT_TRUE(kept(0) && kept(1));
  EXPECT_DOUBLE_EQ(ss.grid_size, 0.6);
  // Two values lie below the range and one above it. The message is checked in two parts because
  // the value printed between them differs.
  for (double step : {0.0, 1e-300, 200.0}) {
    EXPECT_EQ(learned_lines(dir, lessons, [step] { qov_update_state(MATCHING_R12_STEP, step); }, &said), "");
    EXPECT_NE(said.find("MATCHING_R12_STEP: "), std::string::npos) << said;
    EXPECT_NE(said.find(" is outside 0.1..127.9 - command ignored.\n"), std::string::npos) << said;
  }
  // A negative range is refused outright, unlike the sample counts and the solution limit, which
  // are moved to the nearest bound.
  EXPECT_EQ(learned_lines(dir, lessons, [] { qov_update_state(MATCHING_R12_RANGE, -1); }, &said), "");
  EXPECT_NE(said.find("MATCHING_R12_RANGE: -1 is outside 0..256 - command ignored.\n"), std::string::npos) << said;
  // No accepted command in this test has touched the step or the range, so both must still hold
  // their defaults.
  EXPECT_DOUBLE_EQ(ss.r12_step, 0.25);
  EXPECT_EQ(ss.r12_range, 10);
  // A search mode that names no search is refused by the command and, set by other means, by the job.
  EXPECT_EQ(learned_lines(dir, lessons, [] { qov_update_state(MATCHING_SEARCH_MODE, 5); }, &said), "");
  EXPECT_NE(said.find("*Warning* MATCHING_SEARCH_MODE: 5 is outside 0..4 - command ignored.\n"), std::string::npos)
      << said;
  EXPECT_EQ(ss.mode, 0);
  // Written straight into the record, because the command would refuse it; this way the job's own
  // check is reached.
  ss.mode = -1;
  {
    message_capture log;
    qov_run_job(2);
    EXPECT_NE(log.text().find("*Error* Matching search mode -1 is not one of 0..4: nothing is matched.\n"),
              std::string::npos)
        << log.text();
  }
  // Restored so that the mode cannot be the reason ACTIVATE_MATCHING is refused further down.
  ss.mode = 0;

  // After a docking job that left no solutions the matching view is learned, then an error.
  gs.search_kind = 2;
  gs.current_solution = -1;
  // Unlike an out-of-range value, this command is learned even though it then fails. The same
  // holds for ACTIVATE_MATCHING below.
  EXPECT_EQ(learned_lines(dir, lessons, [] { qov_update_state(VIEW_MATCHING_SOLUTION, 3); }, &said),
            "view_matching_solution 3\n");
  EXPECT_EQ(said, "*Error* VIEW_MATCHING_SOLUTION: there are no matching solutions to show.\n");
  EXPECT_EQ(gs.current_solution, -1);
  EXPECT_EQ(gs.search_kind, 2);

  // No molecules: refused with the message, nothing else changes.
  said.clear();
  EXPECT_EQ(learned_lines(dir, lessons, [] { qov_update_state(ACTIVATE_MATCHING); }, &said), "activate_matching\n");
  EXPECT_NE(said.find("*Error* Matching needs both a Receptor and a Ligand to be open: neither is.\n"),
            std::string::npos);
  EXPECT_EQ(gs.search_kind, 2);
}

// A learned file of matching settings, replayed onto default records, restores them.
TEST_F(MatchingCommands, ReplayedLessonRestoresTheMatchingRecord)
{
  const std::string lesson = learned_lines(dir, lessons, [] {
    qov_update_state(MATCHING_SEARCH_MODE, 3);
    qov_update_state(MATCHING_MAIN_SCAN, 8);
    qov_update_state(MATCHING_MAIN_SEARCH, 16);
    qov_update_state(MATCHING_RECEPTOR_SAMPLES, 162);
    qov_update_state(MATCHING_LIGAND_SAMPLES, 252);
    qov_update_state(MATCH_ALPHA_SAMPLES, 64);
    qov_update_state(MATCHING_R12_RANGE, 6);
    qov_update_state(MATCHING_R12_STEP, 0.5);
    qov_update_state(MATCHING_GRID_SIZE, 0.9);
    qov_update_state(MAX_MATCHING_SOLUTIONS, 12);
  });
  // A copy by value, so the reset that follows does not change the expected settings.
  const qov_dock_params want = ss;
  reset_slots();
  // Shows that the reset really cleared the settings; otherwise the comparisons below could pass
  // without the replay doing anything.
  EXPECT_NE(ss.mode, want.mode);
  from_macro(lesson);
  EXPECT_EQ(ss.mode, want.mode);
  // No correlation command was sent: the value follows from search mode 3, so the replayed mode
  // line has to set it again.
  EXPECT_EQ(ss.correlation, want.correlation);
  EXPECT_EQ(ss.scan_order, want.scan_order);
  EXPECT_EQ(ss.search_order, want.search_order);
  EXPECT_EQ(ss.receptor_samples, want.receptor_samples);
  EXPECT_EQ(ss.ligand_samples, want.ligand_samples);
  EXPECT_EQ(ss.twist_samples, want.twist_samples);
  EXPECT_EQ(ss.r12_range, want.r12_range);
  // Also derived, not learned as a line of its own: range 6 with step 0.5 gives 2 * 6 + 1 = 13
  // distances, worked out again during the replay.
  EXPECT_EQ(ss.r12_steps, want.r12_steps);
  // The step and the spacing pass through decimal text in the learned file, so this holds for
  // values that its digits can carry, such as 0.5 and 0.9.
  EXPECT_DOUBLE_EQ(ss.r12_step, want.r12_step);
  EXPECT_DOUBLE_EQ(ss.grid_size, want.grid_size);
  EXPECT_EQ(ss.max_solutions, want.max_solutions);
}

}  // namespace
