#pragma once

namespace corvane::controllers {

// The controllers module's start-up: the framework's start-up first; nothing of its
// own. Once per process.
void start(int argc, const char* const* argv);

}  // namespace corvane::controllers
