/*
 * Builds the command-line help from the registered parameter definitions and prints it.
 * PrintProgramParameterUsage writes the banner, a one-line syntax summary from SyntaxText, then
 * the mandatory and the optional group through PrintGroup. Both helpers walk the same definitions
 * once per kind of entry, so named parameters come before unnamed ones within a line or group,
 * whatever order the walk yields.
 */
#include <string>

#include "host/console.h"
#include "host/process.h"
#include "params/params.h"
#include "params/text_util.h"
#include "platform/paths.h"

namespace morvane {
namespace {

using params_detail::TrimBlanks;

constexpr const char* kHelpIndent = "          ";  // 10 blanks

// A declaration's short-name entry with a one-character name; its long-name
// copy is skipped.
bool IsNamedEntry(const std::string& key, const ProgramParameterDefinition& entry) {
  // The key length tells the two copies apart: for short name "o" and long name "out", the entry
  // under key "o" passes and the one under "out" does not.
  return !entry.ShortName.empty() && entry.ShortName[0] != '{' && entry.ShortName.size() == 1 && key.size() == 1;
}

// An unnamed parameter's entry. Its long-name copy, if it has one, is picked
// as well.
bool IsUnnamedEntry(const ProgramParameterDefinition& entry) {
  return !entry.ShortName.empty() && entry.ShortName[0] == '{';
}

template <typename Visit>
void WalkDefinitions(Visit&& visit) {
  ProgramParameters().ProgramParameterDefinitions.Walk(visit);
}

std::string SyntaxText() {
  std::string syntax;
  WalkDefinitions([&](const std::string& key, const ProgramParameterDefinition& entry) {
    // "h" is kept out of the syntax line only; PrintGroup has no such test and still lists it.
    if (!IsNamedEntry(key, entry) || !entry.Mandatory || entry.ShortName == "h") return;
    syntax += "-" + entry.ShortName;
    if (entry.TakesValue) syntax += " " + entry.ValueLabel;
    syntax += " ";
  });
  // Trimming and adding one blank after each pass keeps a single blank between parts. A pass that
  // adds nothing leaves no double blank behind.
  syntax = TrimBlanks(syntax) + " ";
  WalkDefinitions([&](const std::string& key, const ProgramParameterDefinition& entry) {
    if (!IsNamedEntry(key, entry) || entry.Mandatory || entry.ShortName == "h") return;
    syntax += "[-" + entry.ShortName;
    if (entry.TakesValue) syntax += " " + entry.ValueLabel;
    syntax += "] ";
  });
  syntax = TrimBlanks(syntax) + " ";
  WalkDefinitions([&](const std::string&, const ProgramParameterDefinition& entry) {
    if (IsUnnamedEntry(entry) && entry.Mandatory) syntax += entry.ValueLabel + " ";
  });
  syntax = TrimBlanks(syntax) + " ";
  WalkDefinitions([&](const std::string&, const ProgramParameterDefinition& entry) {
    if (IsUnnamedEntry(entry) && !entry.Mandatory) syntax += "[" + entry.ValueLabel + "] ";
  });
  // Mandatory "i" with label FILE, optional "v" without a value and a mandatory unnamed DIR give
  // "-i FILE [-v] DIR".
  return TrimBlanks(syntax);
}

// Prints the entries of one group (mandatory or optional); returns whether
// it printed anything.
bool PrintGroup(bool mandatory) {
  bool printed = false;
  WalkDefinitions([&](const std::string& key, const ProgramParameterDefinition& entry) {
    if (!IsNamedEntry(key, entry) || entry.Mandatory != mandatory) return;
    std::string line = "  -" + entry.ShortName;
    if (!entry.LongName.empty()) line += ", --" + entry.LongName;
    if (entry.TakesValue) line += " " + entry.ValueLabel;
    PrintLine(line);
    PrintLine(kHelpIndent + entry.HelpText);
    PrintLine("");
    printed = true;
  });
  WalkDefinitions([&](const std::string&, const ProgramParameterDefinition& entry) {
    // A short name of just "{" is not listed.
    if (!IsUnnamedEntry(entry) || entry.ShortName.size() <= 1 || entry.Mandatory != mandatory) return;
    PrintLine("  " + entry.ValueLabel);
    PrintLine(kHelpIndent + entry.HelpText);
    PrintLine("");
    printed = true;
  });
  return printed;
}

}  // namespace

void PrintProgramParameterUsage(const std::string& banner, bool open_console_first) {
  if (open_console_first) OpenConsole();
  PrintLine("");
  if (!banner.empty()) {
    PrintLine(banner);
    PrintLine("");
  }
  PrintLine("Usage (syntax):");
  PrintLine("  " + LastPathComponent(ExecutablePath()) + " " + SyntaxText());
  // Without definitions the help ends after the syntax line, with no group headings.
  if (ProgramParameters().ProgramParameterDefinitions.empty()) return;

  PrintLine("");
  PrintLine("Parameters (mandatory):");
  // Each printed entry ends with its own blank line, so only an empty group needs one here to
  // separate the headings.
  if (!PrintGroup(true)) PrintLine("");
  PrintLine("Parameters (optional):");
  PrintGroup(false);
}

}  // namespace morvane
