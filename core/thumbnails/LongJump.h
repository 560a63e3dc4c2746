#pragma once
#include "core/platform/Error.h"

#include <csetjmp>
#include <cstring>

// libjpeg and libpng report a failure through a callback that must not return to them. Ours
// long-jumps back to Guarded, which raises the library's message as Error. The function that
// Guarded runs must only call into the library and touch plain data: a long jump skips the
// destructors of anything it owns.
namespace cobaltern {

struct LongJumpError {
    std::jmp_buf Jump;
    char Message[256] = {};

    [[noreturn]] void Raise(const char* message)
    {
        std::strncpy(Message, message ? message : "", sizeof Message - 1);
        std::longjmp(Jump, 1);
    }
};

template <class Fn>
void Guarded(LongJumpError& error, Fn&& fn)
{
    if (setjmp(error.Jump)) throw Error(error.Message);
    fn();
}

}  // namespace cobaltern
