#pragma once
#include <stdexcept>
#include <string>

namespace cobaltern {

// Every failure the user may see carries its message; callers that show or log it catch this.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // Name used in "!! Exception %s in %s: %s" log lines.
    virtual const char* ClassName() const noexcept { return "Exception"; }
};

// Text that does not convert to the type a setting asks for.
class ConvertError : public Error {
public:
    using Error::Error;
    const char* ClassName() const noexcept override { return "EConvertError"; }
};

// The address several error texts ask the user to write to.
inline constexpr const char* SupportAddress = "support@cobaltern.invalid";

}  // namespace cobaltern
