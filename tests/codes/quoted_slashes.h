// A code table whose meanings hold what a comment starts with.
#pragma once

namespace qv::fixture {

QV_FIXTURE_CODE(kNamedLink, -7, "see file://docs/codes.md for the list")  // its trailing comment
QV_FIXTURE_CODE(kPlain, -8, "no slashes")
}  // namespace qv::fixture
