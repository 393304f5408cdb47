#pragma once
#include <stdexcept>

namespace rookery::tmpl {

// A failure of the template engine; what() is the full text, e.g.
//   template: index.tpl:3: unexpected "}" in operand
//   template: index.tpl:3:9: executing "index.tpl" at <.A.B>: can't evaluate field B in type string
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A template that does not parse.
class ParseError : public Error {
  public:
    using Error::Error;
};

// A template that fails while it executes.
class ExecError : public Error {
  public:
    using Error::Error;
};

}  // namespace rookery::tmpl
