// The ask rig of the ask tests, built into this binary too.
#include "../Ask/AskRig.cpp"
