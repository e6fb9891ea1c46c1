/*
 * Builds a relative path ending in the calling process's id, so two live processes get different
 * ones.
 */
#include <unistd.h>

#include <string>

std::string Mark(const std::string& module) { return "copy/" + module + "/" + std::to_string(::getpid()); }
