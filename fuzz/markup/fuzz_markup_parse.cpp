// libFuzzer entry point: MarkupProbes' ProbeParse on every input; a failed check
// stops the run with what went wrong.
#include <stdio.h>
#include <stdlib.h>

#include "tests/markup/MarkupProbes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string strError = markup_probes::ProbeParse(data, size);
    if (!strError.empty()) {
        fprintf(stderr, "check failed: %s\n", strError.c_str());
        abort();
    }
    return 0;
}
