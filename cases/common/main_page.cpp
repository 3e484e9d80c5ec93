#include "common/variants.h"

namespace pages {

// Main's routines take Station's two constants and do nothing yet.
void main_page(const CaseVariant&, Pass) {}

}  // namespace pages
