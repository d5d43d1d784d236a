// A small library for the module trust tests: which of its builds the
// loader ran is what it answers.
extern "C" __attribute__((visibility("default"))) int MorvaneFixtureAnswer() { return MORVANE_FIXTURE_ANSWER; }
