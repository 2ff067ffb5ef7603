// The row count of the built-in detector and cascade tables, summed from the
// counts that every tables header declares beside its tables.
#include "dos/table_rows.h"

#include "cascade/boot_code_tables.h"
#include "cascade/exec_hook_tables.h"
#include "cascade/hook_code_tables.h"
#include "cascade/resident_code_tables.h"
#include "dos/call_skip_tables.h"
#include "dos/file_infector_tables.h"
#include "dos/kit_virus_tables.h"
#include "dos/overwriter_tables.h"
#include "dos/packer_tables.h"
#include "dos/start_signature_tables.h"

namespace varnox {
namespace {

constexpr std::size_t kBuiltinHeuristicRows =
    call_skip::kRowCount + file_infector::kRowCount + kit_virus::kRowCount +
    overwriter::kRowCount + packer::kRowCount + start_signature::kRowCount +
    boot_code::kRowCount + exec_hook::kRowCount + hook_code::kRowCount +
    resident_code::kRowCount;

// The figure the program shows. A row added to or taken from one of these
// tables changes it, and then this number changes with it, on purpose.
static_assert(kBuiltinHeuristicRows == 722, "the built-in tables no longer hold 722 rows");

}  // namespace

std::size_t BuiltinHeuristicRows() { return kBuiltinHeuristicRows; }

}  // namespace varnox
