/*
 * Checks component messages on the console and the stored component identity. Each message call
 * passes two identifiers, a level, a line argument and the text; the output of the whole series is
 * captured and compared in one piece. Identity calls write their pair to e_warn, where it stays
 * until an acceptable pair replaces it.
 */
#include <gtest/gtest.h>

#include <string>

#include "hostlink/messages.h"
#include "state/e_warn.h"
#include "support/engine_state.h"

namespace {

using ComponentMessages = testsupport::DataModelTest;

TEST_F(ComponentMessages, ConsoleLinesCarryTheLevelTagAndTheIdentifiersOnce) {
  testsupport::CaptureStdout out;
  korva_message(0, 0, 2, 1, "Branch has no conductance");
  korva_message(7, 2, 1, 3, "First line");
  korva_message(7, 2, 1, 0, "Middle line");
  korva_message(7, 2, 1, -1, "Last line");
  korva_message(0, 9, 0, 1, "Id 0 shows no identifiers");
  // Blanks at the end of the text are kept, so the bracket follows them; each identifier is
  // right-aligned in 12 columns.
  korva_message(4, 1, 3, 1, "Level 3 is information  ");
  korva_warn(123456789, 1234567890, 1, "Wide identifiers");
  EXPECT_EQ(out.text(),
            " ***ERROR** Branch has no conductance\n"
            " ***WARN*** First line[           7 :           2 ]\n"
            " ***WARN*** Middle line\n"
            " ***WARN*** Last line\n"
            " ***INFO*** Id 0 shows no identifiers\n"
            " ***INFO*** Level 3 is information  [           4 :           1 ]\n"
            " ***WARN*** Wide identifiers[   123456789 :  1234567890 ]\n");
}

TEST_F(ComponentMessages, ComponentIdentityKeptUnlessBothPositive) {
  component_id(3, 4);
  EXPECT_EQ(e_warn::comp_id1, 3);
  EXPECT_EQ(e_warn::comp_id2, 4);
  struct Case { int id1, id2; };
  for (const Case c : {Case{0, 5}, Case{5, 0}, Case{-1, 5}, Case{5, -2}}) {
    component_id(c.id1, c.id2);
    EXPECT_EQ(e_warn::comp_id1, 3);
    EXPECT_EQ(e_warn::comp_id2, 4);
  }
  component_id(8, 1);
  EXPECT_EQ(e_warn::comp_id1, 8);
  EXPECT_EQ(e_warn::comp_id2, 1);
}

}  // namespace
