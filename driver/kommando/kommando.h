// The program's parameters as one text: the default parameters from the
// environment variable named after the program file, then the arguments.
#ifndef VARNOX_DRIVER_KOMMANDO_KOMMANDO_H_
#define VARNOX_DRIVER_KOMMANDO_KOMMANDO_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace varnox {

class TKommandoZeile {
 public:
  // Reads the environment and the arguments.
  TKommandoZeile(int argc, char** argv);
  // Ends the program when a hidden switch is given; called once the console
  // is set up.
  void RunHiddenSwitches() const;

  bool HasSwitch(std::string_view name) const;
  std::string SwitchValue(std::string_view name) const;
  std::string ParamWord(std::size_t n) const;
  std::string StringWord(std::size_t n) const;
  std::string FirstPath() const;
  bool HasDrives() const { return !FirstPath().empty(); }
  void Release();

  // The joined parameter text; it names files, so it is never cut.
  const std::string& ParamS() const { return param_s_; }
  std::uint32_t Params() const { return params_; }
  std::uint32_t Strings() const { return strings_; }

 private:
  std::string param_s_;
  std::uint32_t params_ = 0;
  std::uint32_t strings_ = 0;
};

// The program's one instance, or nullptr before start-up created it.
TKommandoZeile* Kommando();
void SetKommando(TKommandoZeile* kommando);

}  // namespace varnox

#endif  // VARNOX_DRIVER_KOMMANDO_KOMMANDO_H_
