// The ask road's loopback rig, shared with its own tests.
#include "../Ask/AskRig.cpp"
