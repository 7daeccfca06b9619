// The same guard as the catalogue tests: secrets in memory from the start.
#include "../Services/NoKeyring.cpp"
