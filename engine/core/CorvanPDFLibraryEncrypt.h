// The RC4 stream cipher of PDF encryption.
#pragma once

#include <string>

// Encrypts or decrypts Data with Key (the same operation both ways). An empty
// Key raises EDivByZero, whatever Data holds.
std::string RC4Crypt(const std::string& Key, const std::string& Data);
