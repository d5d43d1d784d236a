/*
 * Fills the process-wide parameter table and answers which parameters were given, and with what
 * value. Declarations must come before the parse, because the parser looks up arguments in this
 * table and stores what it finds in the same state. The queries then read those stored values,
 * going through the declaration to link a parameter's two names.
 */
#include "diag/callstack.h"
#include "params/params.h"
#include "params/text_util.h"
#include "platform/ascii.h"

namespace morvane {
namespace {

using params_detail::TrimBlanks;
using params_detail::UnnamedKey;

void EnterFields(const std::string& key, const std::string& short_name, const std::string& long_name,
                 bool mandatory, bool takes_value, const std::string& help_text) {
  // The reference holds only until another key enters the same chain, which may move the entries,
  // so it is filled at once.
  ProgramParameterDefinition& entry = ProgramParameters().ProgramParameterDefinitions.Enter(key);
  entry.ShortName = short_name;
  entry.LongName = long_name;
  entry.Mandatory = mandatory;
  entry.TakesValue = takes_value;
  entry.HelpText = help_text;
}

// The value entry that says the parameter was given, or nullptr.
const std::string* GivenValue(const std::string& name, int index) {
  const ProgramParameterState& state = ProgramParameters();
  const auto& values = state.ProgramParameterValues;
  // Long names are not case-sensitive, one-character short names are.
  const std::string key = name.size() > 1 ? AsciiLower(name) : name;
  // Unnamed arguments are looked up without a declaration, so further ones past the declared count
  // are found too.
  if (key.empty()) {
    const auto it = values.find(UnnamedKey(index));
    return it == values.end() ? nullptr : &it->second;
  }
  const ProgramParameterDefinition* definition = state.ProgramParameterDefinitions.Find(key);
  if (!definition) return nullptr;
  // Values are stored under the form that was typed: "--help" is stored as "help", yet asking for
  // "h" finds it through LongName.
  if (const auto it = values.find(definition->ShortName); it != values.end()) return &it->second;
  if (definition->LongName.empty()) return nullptr;
  if (const auto it = values.find(definition->LongName); it != values.end()) return &it->second;
  return nullptr;
}

}  // namespace

ProgramParameterState& ProgramParameters() {
  static ProgramParameterState state;
  return state;
}

void ResetProgramParameters() { ProgramParameters() = ProgramParameterState{}; }

int AddProgramParameterDefinition(const std::string& short_name, const std::string& long_name, bool mandatory,
                                  bool takes_value, const std::string& help_text, const std::string& value_name) {
  TracedScope trace("AddProgramParameterDefinition");
  ProgramParameterState& state = ProgramParameters();
  if (state.HelpDefinitionPending) {
    // Cleared before the nested call, which would otherwise recurse without end.
    state.HelpDefinitionPending = false;
    AddProgramParameterDefinition("h", "HELP", false, false, "Shows this help.", "");
  }

  std::string short_key = TrimBlanks(short_name);
  const std::string long_key = AsciiLower(TrimBlanks(long_name));
  if (short_key.empty()) {
    // Counted up first, so numbering starts at 1 like the parser's.
    ++state.UnnamedParameterCount;
    short_key = UnnamedKey(state.UnnamedParameterCount);
  }

  EnterFields(short_key, short_key, long_key, mandatory, takes_value, help_text);
  if (!long_key.empty()) EnterFields(long_key, short_key, long_key, mandatory, takes_value, help_text);

  if (takes_value) {
    const std::string label = "_" + (value_name.empty() ? std::string("value") : value_name) + "_";
    auto& table = state.ProgramParameterDefinitions;
    // Find can't return nullptr here, as both keys were entered just above.
    table.Find(short_key)->ValueLabel = label;
    if (!long_key.empty()) table.Find(long_key)->ValueLabel = label;
  }
  return 0;
}

bool ProgramParameterExists(const std::string& name, int index) {
  TracedScope trace("ProgramParameterExists");
  return GivenValue(name, index) != nullptr;
}

// An empty result is ambiguous; ProgramParameterExists tells an absent parameter from one without
// a value.
std::string ProgramParameterValue(const std::string& name, int index) {
  TracedScope trace("ProgramParameterValue");
  if (!ProgramParameterExists(name, index)) return "";
  const std::string* value = GivenValue(name, index);
  return value ? *value : std::string();
}

// A parse that fails on an empty list or a help request leaves this text unchanged.
std::string ProgramParameterParsingError() {
  TracedScope trace("ProgramParameterParsingError");
  return ProgramParameters().ProgramParameterErrorText;
}

}  // namespace morvane
