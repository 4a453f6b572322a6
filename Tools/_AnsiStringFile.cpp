/*
 * Passes the bytes unchanged to platform::WriteFileAtomic, whose exceptions reach the caller.
 */
#include "Tools/_AnsiStringFile.h"

#include "platform/AtomicFile.h"

void SaveAnsiStringToFile(const std::string& fileName, std::string_view text) {
  platform::WriteFileAtomic(fileName, text);
}
