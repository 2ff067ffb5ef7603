// The row counts of the built-in detector and cascade tables, one function
// per detector file, and their sum: the header shows what the program holds.
#ifndef VARNOX_DOS_TABLE_ROWS_H_
#define VARNOX_DOS_TABLE_ROWS_H_

#include <cstddef>

namespace varnox {

std::size_t CallSkipTableRows();  // dos/call_skip.cc
std::size_t FileInfectorTableRows();  // dos/file_infector.cc
std::size_t KitVirusTableRows();  // dos/kit_virus.cc
std::size_t OverwriterTableRows();  // dos/overwriter.cc
std::size_t PackerTableRows();  // dos/packer.cc
std::size_t StartSignatureTableRows();  // dos/start_signature.cc
std::size_t BootCodeTableRows();  // cascade/boot_code.cc
std::size_t ExecHookTableRows();  // cascade/exec_hook.cc
std::size_t HookCodeTableRows();  // cascade/hook_code.cc
std::size_t ResidentCodeTableRows();  // cascade/resident_code.cc

inline std::size_t BuiltinHeuristicRows() {
  return CallSkipTableRows() +
         FileInfectorTableRows() +
         KitVirusTableRows() +
         OverwriterTableRows() +
         PackerTableRows() +
         StartSignatureTableRows() +
         BootCodeTableRows() +
         ExecHookTableRows() +
         HookCodeTableRows() +
         ResidentCodeTableRows();
}

}  // namespace varnox

#endif  // VARNOX_DOS_TABLE_ROWS_H_
