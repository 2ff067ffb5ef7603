// The tables of the start-signature detectors: sparse start signatures and
// CALL-target patterns in file order, and the keyed name tables sorted by
// key, compiled from start_signature_sl.def and start_signature_keys.def.
#ifndef VARNOX_DOS_START_SIGNATURE_TABLES_H_
#define VARNOX_DOS_START_SIGNATURE_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "dos/sparse_signature.h"
#include "text/table.h"

namespace varnox::start_signature {

struct KeyName {
  std::uint16_t key;
  const char* name;
};
struct KeyOnly {
  std::uint16_t key;
};
// Two 16-bit keys looked up together: first key in the high half.
struct PairName {
  std::uint32_t key;
  const char* name;
};

// The loop-family detector builds its table names in 50-byte strings, the
// MOV-chain detector its whole verdict in 40 bytes; every name fits whole.
inline constexpr std::size_t kTableNameMax = 50;
inline constexpr std::size_t kMovChainMax = 40;
inline constexpr NamesSound kTableNames{.max = kTableNameMax};
inline constexpr NamesSound kMovChainNames{.max = kMovChainMax};

// Tried in file order: the first signature that matches names the virus.
#define SL_ROW(name, conditions) ParseSparse(name, conditions),
inline constexpr auto kStartRows = FileOrderTable<SparseSignature>({
#include "dos/start_signature_sl.def"
}, AllValid, kTableNames);
#undef SL_ROW

// Each include of start_signature_keys.def picks the rows of one table; the
// file's other macros expand to nothing, and it undefines them all.
#define CALL_PATTERN(name, conditions) ParseSparse(name, conditions),
inline constexpr auto kCallPatterns = FileOrderTable<SparseSignature>({
#include "dos/start_signature_keys.def"
}, AllValid, kTableNames);

// A key names one thing in each table.
#define DIVIDIDE_KEY(key, name) {key, name},
inline constexpr auto kDividide = SortedTable<KeyName>({
#include "dos/start_signature_keys.def"
}, UniqueKeys{}, kTableNames);
#define FAMI_KEY(key, name) {key, name},
inline constexpr auto kFamI = SortedTable<KeyName>({
#include "dos/start_signature_keys.def"
}, UniqueKeys{}, kTableNames);
#define FAMX_PAIR(key_k, key_l, name) {(std::uint32_t{key_k} << 16) | std::uint16_t{key_l}, name},
inline constexpr auto kFamXPairs = SortedTable<PairName>({
#include "dos/start_signature_keys.def"
}, UniqueKeys{}, kTableNames);
#define FAMX_SILENT_KEY(key) {key},
inline constexpr auto kFamXSilent = SortedTable<KeyOnly>({
#include "dos/start_signature_keys.def"
}, UniqueKeys{});
#define FAMX_KEYL(key, name) {key, name},
inline constexpr auto kFamXKeyL = SortedTable<KeyName>({
#include "dos/start_signature_keys.def"
}, UniqueKeys{}, kTableNames);
#define CALL_VCL_KEY(key, name) {key, name},
inline constexpr auto kCallVcl = SortedTable<KeyName>({
#include "dos/start_signature_keys.def"
}, UniqueKeys{}, kTableNames);
#define CALL_GATE_KEY(key) {key},
inline constexpr auto kCallGate = SortedTable<KeyOnly>({
#include "dos/start_signature_keys.def"
}, UniqueKeys{});
#define CALL_FAME_KEY(key, name) {key, name},
inline constexpr auto kCallFamE = SortedTable<KeyName>({
#include "dos/start_signature_keys.def"
}, UniqueKeys{}, kTableNames);
#define VIROGEN_KEY(key, name) {key, name},
inline constexpr auto kVirogen = SortedTable<KeyName>({
#include "dos/start_signature_keys.def"
}, UniqueKeys{}, kMovChainNames);
#define AVRQUX_KEY(key, name) {key, name},
inline constexpr auto kAvrQux = SortedTable<KeyName>({
#include "dos/start_signature_keys.def"
}, UniqueKeys{}, kMovChainNames);

// The rows of these tables, for the count the program shows.
inline constexpr std::size_t kRowCount =
    RowCount(kStartRows, kCallPatterns, kDividide, kFamI, kFamXPairs, kFamXSilent, kFamXKeyL,
             kCallVcl, kCallGate, kCallFamE, kVirogen, kAvrQux);

}  // namespace varnox::start_signature

#endif  // VARNOX_DOS_START_SIGNATURE_TABLES_H_
