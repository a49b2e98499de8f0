/*
 * Keeps owner, group and mode exactly as given, without checking them.
 */
#include "io/SecurityAttr.h"

SecurityAttr::SecurityAttr(long long ownerUid, long long ownerGid, unsigned mode)
    : _ownerUid(ownerUid), _ownerGid(ownerGid), _mode(mode) {}
