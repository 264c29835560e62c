#pragma once
// The exception every failing operation rethrows: the caught exception's text
// wrapped in the context of the operation ("Class::operation() failed"), with
// the place of the throw. Building one leaves an error record in the log.

#include <exception>
#include <string>

namespace TALVERON {

class ExceptionLog : public std::exception {
public:
    ExceptionLog(const std::exception& caught, const char* context,
                 const char* file = nullptr, int line = 0);
    explicit ExceptionLog(const char* context, const char* file = nullptr, int line = 0);

    // The context text.
    const char* what() const noexcept override { return strContext.c_str(); }
    // The caught exception's text ("" when none).
    const std::string& cause() const { return strCause; }
    // Context, cause and place in one line, as logged.
    const std::string& diagnostic() const { return strDiagnostic; }
    const std::string& file() const { return strFile; }
    int line() const { return iLine; }

private:
    std::string strContext;
    std::string strCause;
    std::string strFile;
    int iLine;
    std::string strDiagnostic;
};

}  // namespace TALVERON

// Rethrow a caught exception with the operation's context and the place of the throw.
#define VEX_THROW_LOG(caught, context) throw ::TALVERON::ExceptionLog((caught), (context), __FILE__, __LINE__)
