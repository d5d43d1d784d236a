#include "diag/callstack.h"
#include "host/process.h"
#include "params/params.h"
#include "params/text_util.h"
#include "platform/ascii.h"

namespace morvane {
namespace {

using params_detail::UnnamedKey;

bool IsDeclared(const std::string& key) {
  return ProgramParameters().ProgramParameterDefinitions.Find(key) != nullptr;
}

bool AnyMandatory() {
  bool any = false;
  ProgramParameters().ProgramParameterDefinitions.Walk(
      [&](const std::string&, const ProgramParameterDefinition& definition) { any = any || definition.Mandatory; });
  return any;
}

}  // namespace

bool ParseProgramParameters(bool show_usage, bool empty_is_failure, const std::string& banner,
                            bool open_console_first, bool help_is_failure) {
  TracedScope trace("ParseProgramParameters");
  ProgramParameterState& state = ProgramParameters();
  auto& values = state.ProgramParameterValues;
  bool failed = false;
  state.ProgramParameterBanner = banner;

  // Key of the value entry whose value the next argument is; "" = none.
  std::string pending;
  long long unnamed_seen = 0;
  // Stores a parameter given by its name (short or long form) with an empty
  // value; one that takes a value waits for the next argument. False when no
  // declaration has that name.
  const auto give_named = [&](const std::string& name) {
    const ProgramParameterDefinition* definition = state.ProgramParameterDefinitions.Find(name);
    if (!definition) return false;
    values[name] = "";
    if (definition->TakesValue) pending = name;
    return true;
  };
  const int count = ArgumentCount();
  for (int i = 0; i < count; ++i) {
    const std::string argument = Argument(i);
    if (!pending.empty()) {
      values[pending] = argument;
      pending.clear();
      continue;
    }

    // Set when the argument matches no declaration; the text the error shows.
    bool bad = false;
    std::string bad_argument = argument;
    if (!argument.empty() && argument[0] == '-' && (argument.size() == 1 || argument[1] != '-')) {
      if (argument.size() > 2) {
        // A group of one-character names; none of them takes a value.
        bool all_declared = true;
        for (std::size_t k = 1; k < argument.size() && all_declared; ++k) {
          all_declared = IsDeclared(std::string(1, argument[k]));
        }
        if (all_declared) {
          for (std::size_t k = 1; k < argument.size(); ++k) values[std::string(1, argument[k])] = "";
        } else {
          bad = true;
        }
      } else {
        bad = !give_named(argument.substr(1));
      }
    } else if (argument.size() >= 2 && argument[0] == '-' && argument[1] == '-') {
      const std::string lowered = AsciiLower(argument);
      bad = !give_named(lowered.substr(2));
      if (bad) bad_argument = lowered;
    } else {
      const std::string key = UnnamedKey(++unnamed_seen);
      const bool further = state.FurtherUnnamedArguments && state.UnnamedParameterCount > 0 &&
                           unnamed_seen > state.UnnamedParameterCount;
      if (further || IsDeclared(key)) {
        values[key] = argument;
      } else {
        bad = true;
      }
    }

    if (bad) {
      failed = true;
      state.ProgramParameterErrorText = "Unknown parameter '" + bad_argument + "'!";
      break;
    }
  }

  if (count == 0) failed = empty_is_failure || AnyMandatory();

  const bool help = ProgramParameterExists("h", 0) || ProgramParameterExists("help", 0) ||
                    ProgramParameterExists("?", 0);
  if (help && help_is_failure) failed = true;

  if (show_usage && (failed || help || state.ProgramParameterForceUsage)) {
    PrintProgramParameterUsage(banner, open_console_first);
  }
  return !failed;
}

void ShowProgramParameterUsage() {
  ProgramParameterState& state = ProgramParameters();
  state.ProgramParameterForceUsage = true;
  // A copy: the parse stores its banner argument back into the same field.
  const std::string banner = state.ProgramParameterBanner;
  ParseProgramParameters(true, true, banner, false, false);
  state.ProgramParameterForceUsage = false;
}

}  // namespace morvane
