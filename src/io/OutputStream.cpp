/*
 * Anchors the abstract sink's virtual destructor in one translation unit.
 */
#include "io/OutputStream.h"

OutputStream::~OutputStream() = default;
