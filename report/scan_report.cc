// The scan's receiver: counting, disposing of findings, and handing on to each report format.
#include "report/scan_report.h"

namespace varnox {

bool WhollyClean(const ScanVerdict& verdict) {
  if (verdict.not_examined != 0 || verdict.HoldsFinding()) return false;
  for (const MemberVerdict& m : verdict.members)
    if (!m.not_examined.empty()) return false;
  return true;
}

void ScanReport::FileStarted(const std::string& path, std::int64_t size) {
  totals_.files_checked += 1;
  totals_.bytes_scanned += static_cast<double>(size);
  for (Reporter* r : reporters_) r->FileStarted(path, size);
}

void ScanReport::FileVerdict(const std::string& path, std::int64_t size,
                             const ScanVerdict& verdict, std::string_view tree_root) {
  Disposal disposal;
  if (verdict.not_examined != 0) totals_.files_not_examined += 1;
  if (verdict.fatal != SigFatal::kNone) {
    for (Reporter* r : reporters_) r->FileVerdict(path, size, verdict, disposal);
    return;
  }
  totals_.members_checked += static_cast<std::int64_t>(verdict.members_checked);
  for (const MemberVerdict& m : verdict.members)
    if (!m.not_examined.empty()) totals_.members_not_examined += 1;
  // A container counts once, whether its own bytes or any number of its
  // members are findings; the whole file is what can be erased or moved.
  if (verdict.HoldsFinding()) {
    totals_.files_found += 1;
    disposal = disposer_.Dispose(path, verdict, tree_root);
    if (disposal.kind == DisposalKind::kRemoved || disposal.kind == DisposalKind::kMoved)
      totals_.files_removed += 1;
  }
  for (Reporter* r : reporters_) r->FileVerdict(path, size, verdict, disposal);
}

void ScanReport::FileSkipped(const std::string& path, std::int64_t size, SkipReason reason) {
  totals_.files_skipped += 1;
  for (Reporter* r : reporters_) r->FileSkipped(path, size, reason);
}

void ScanReport::WalkFailed(WalkError error, const std::string& path, int error_number) {
  if (error == WalkError::kCannotEnter) totals_.files_not_examined += 1;
  for (Reporter* r : reporters_) r->WalkFailed(error, path, error_number);
}

void ScanReport::Finished(const RunEnd& end) {
  for (Reporter* r : reporters_) r->Finished(totals_, end);
}

}  // namespace varnox
