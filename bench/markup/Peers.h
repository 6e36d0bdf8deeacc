// The parsers compared by the markup benchmarks, behind one small interface:
// each parses a whole in-memory document into its own tree (expat, which
// builds none, runs its event parser) and frees it again.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace bench
{

struct Parser {
    const char* name;
    // Parses text (zero-terminated, length bytes) and frees the result;
    // returns a value derived from the tree so that nothing is optimised away.
    size_t (*parse)(const std::string& text);
    // Parses and counts the elements, for a one-time check that every parser
    // read the whole input; 0 when the parser failed.
    size_t (*countElements)(const std::string& text);
};

// The plain memchr scan for '<' first, then CMarkup, then every peer built in.
const std::vector<Parser>& Parsers();

// A benchmark input read from a file; false when it cannot be read.
bool ReadInput(const std::string& path, std::string& text);

} // namespace bench
