#include "io/IOHandle.h"

// Defined here so that the interface's table of virtual operations has one home.
IOHandle::~IOHandle() = default;
