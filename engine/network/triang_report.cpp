// engine/network/triang_report.cpp: diagnostics of the factorisation, as
// both engine builds give them.
#include <iostream>
#include <string>

#include "base/format.h"
#include "hostlink/messages.h"
#include "network/solution.h"
#include "state/e_s0.h"
#include "state/int2.h"

namespace {
// Both rows of stars come from this one string, so the rule that opens the console block matches
// the one that closes it.
const std::string kStars(52, '*');

void line(const char* text) { kv::fmt::write_free(std::cout, text); }
}  // namespace

namespace kv {

// A positive node selects the singular-matrix text and names that node; zero or less selects the
// small-diagonal text and lists the flagged nodes. Both paths then print the same advice. The
// function returns in either case, so ending the run is left to the caller.
void triang_report(int node, int ss, const std::string& small_diagonal_line2) {
  if (node > 0) {
    // The pieces read as one sentence, so their leading and trailing spaces matter. The fourth
    // argument is positive on the first piece, 0 on the middle ones and -1 on the last.
    korva_message(0, 0, 2, 6, "Singularity (a zero diagonal) encountered");
    korva_message(0, 0, 2, 0, " during the triangularization of the circuit");
    korva_message(0, 0, 2, 0, " conductance matrix. This occured at node ");
    korva_message(0, 0, 2, 0, std::to_string(node) + " in subsystem " + std::to_string(ss));
    korva_message(0, 0, 2, 0, ". The simulation cannot be completed due to ");
    korva_message(0, 0, 2, -1, "numerically ill-conditioned matrices.");
    kv::fmt::write_free(std::cout, kStars);
  } else {
    korva_message(0, 0, 2, 4, "A very small diagonal was encountered ");
    // The caller's text must lead into "conductance matrix." and bring its own trailing space.
    korva_message(0, 0, 2, 0, small_diagonal_line2);
    korva_message(0, 0, 2, 0, "conductance matrix. The simulation results can be ");
    korva_message(0, 0, 2, -1, "incorrect due to numerically ill-conditioned matrices.");
    kv::fmt::write_free(std::cout, kStars);
    line("A very small diagonal was encountered");
    kv::fmt::write_free(std::cout, "For subsystem ", ss, ", this occurred at nodes:");
    const int n = e_s0::mbus(ss);
    // numeric() sets these flags when one update nearly cancels a diagonal: from 1000, a remainder
    // of 5e-12 is under the 1e-11 limit. Later factorisations don't clear them, so a listed node
    // may date from an earlier step.
    for (int i = 1; i <= n; ++i)
      if (int2::nilltr(i, ss)) kv::fmt::write_free(std::cout, i);
  }
  korva_message(0, 0, 1, 1, "Check Non-Standard Messages");
  line("Look for:");
  line(" - Isolated nodes or branches in the circuit.");
  line(" - Nodes connected to nothing but open switches.");
  line(" - A transformer sub-circuit which is ungrounded.");
  line(" - Non-ideal transformers where the magnetizing currents");
  line("   for each winding are different.");
  line(" - Ideal (R=0) switches or ammeters near the terminals");
  line("   of non-ideal transformers.");
  line("Try:");
  line(" - Grounding a transformer sub-circuit (either by a");
  line("   direct ground connection or by elements to ground).");
  line(" - Changing transformers to ideal type.");
  line(" - The \"Generating FORTRAN ...\" section of this  ");
  line("   Message Tree can generate suspicious isolated node ");
  line("   warnings that can help find isolated branches.");
  kv::fmt::write_free(std::cout, kStars);
}

}  // namespace kv
