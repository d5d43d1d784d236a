// The command-line parameter framework: parameters are declared once,
// the argument list is parsed against the declarations, the parameters and
// values given are queried afterwards, and a usage listing is generated from
// the declarations.
//
// Nothing here ends the run: results and a stored message text report
// everything, and the caller decides what follows. The declaring, querying
// and parsing operations are tracked on the call stack.
#pragma once

#include <string>
#include <unordered_map>

#include "params/parameter_table.h"

namespace morvane {

struct ProgramParameterDefinition {
  // Short name without its dash ("n"); "{n}" for the n-th unnamed parameter.
  std::string ShortName;
  // Long name without its dashes, lower case; "" = none.
  std::string LongName;
  bool Mandatory = false;
  // The argument after the parameter is its value.
  bool TakesValue = false;
  // One line shown under the parameter in the usage listing.
  std::string HelpText;
  // "_" + value name + "_" for a parameter that takes a value; "" otherwise.
  std::string ValueLabel;
};

// Process-wide state of the framework.
struct ProgramParameterState {
  // Every declaration under its short name and, when it has one, a second
  // copy under its long name. Walked by the usage listing.
  ParameterTable<ProgramParameterDefinition> ProgramParameterDefinitions;
  // What the parses found: key = the name the argument was given under
  // (short name, lower-cased long name, or "{n}" for the n-th unnamed
  // argument), value = its value ("" when given without one).
  std::unordered_map<std::string, std::string> ProgramParameterValues;
  // "Unknown parameter '{argument}'!" after a parse that met an argument it
  // could not place; "" before.
  std::string ProgramParameterErrorText;
  // The banner the latest parse was given.
  std::string ProgramParameterBanner;
  // Set while ShowProgramParameterUsage runs: the parse then prints the
  // listing whatever its outcome.
  bool ProgramParameterForceUsage = false;
  // How many unnamed parameters have been declared.
  int UnnamedParameterCount = 0;
  // Set: unnamed arguments past the declared ones are taken as further
  // values of the last unnamed parameter, stored under "{n+1}", "{n+2}", ...
  // instead of failing the parse. The usage listing does not change.
  bool FurtherUnnamedArguments = false;
  // Set: the argument "--" ends the options; it is not stored, and every
  // argument after it is an unnamed argument, whatever it begins with (an
  // input whose name begins with "-"). Clear: "--" is a long-form argument
  // with an empty name, which no declaration has. The usage listing does
  // not change.
  bool DoubleDashEndsOptions = false;
  // The help parameter is declared by the first declaration.
  bool HelpDefinitionPending = true;
};

ProgramParameterState& ProgramParameters();
// Back to the empty state of a fresh process.
void ResetProgramParameters();

// Declares one parameter. The first declaration declares the help parameter
// (h, help) before it. Blanks around the names are dropped and the long name
// is lower-cased; an empty short name makes the next unnamed parameter
// "{n}". An empty value name counts as "value". Returns 0.
int AddProgramParameterDefinition(const std::string& short_name, const std::string& long_name, bool mandatory,
                                  bool takes_value, const std::string& help_text, const std::string& value_name);

// Whether the parameter was given. `name` is a short name (case-sensitive),
// a long name (any case) or "" for the unnamed argument number `index`
// (counted from 1; not used for a named parameter).
bool ProgramParameterExists(const std::string& name, int index);
// The value the parameter was given with; "" when not given or given without
// a value. A short-form entry wins over a long-form one.
std::string ProgramParameterValue(const std::string& name, int index);
// The error text of the failed parse, "" when no parse met a bad argument.
std::string ProgramParameterParsingError();

// Parses the process's argument list against the declarations. Returns true
// when it is acceptable: no argument that matches nothing, no empty list
// when `empty_is_failure` is set (or when a parameter is mandatory), and no
// help request when `help_is_failure` is set. When `show_usage` is set the
// listing is printed after a failure, a help request or on demand. `banner`
// is kept for later listings.
bool ParseProgramParameters(bool show_usage, bool empty_is_failure, const std::string& banner,
                            bool open_console_first, bool help_is_failure);

// Prints the usage listing with the banner of the latest parse, whatever the
// argument list holds. The console must already be open.
void ShowProgramParameterUsage();

// Prints the usage listing: an empty line, the banner and an empty line when
// there is one, the syntax line, and the mandatory and optional parameters
// with their help texts.
void PrintProgramParameterUsage(const std::string& banner, bool open_console_first);

}  // namespace morvane
