// libqvplatform.so: the facilities' archives are linked in whole; this unit only
// gives the shared library a source of its own.
namespace qv::platform {}
