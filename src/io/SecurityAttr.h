// SecurityAttr: the owner and the permission bits given to files, directories and sockets as they are
// created.
//
// An Object: hand it to a Ptr<const SecurityAttr> at once; a null pointer stands for the defaults (the
// creating process's owner, permissions 0600). The values never change, so any thread may read them.
#pragma once

#include "lang/Object.h"

class SecurityAttr : public Object {
public:
    // An owner or group of -1 leaves that part as the system sets it. mode is in the form of the system's
    // mode argument; read from an existing file it is the whole mode word, type bits included.
    SecurityAttr(long long ownerUid, long long ownerGid, unsigned mode);

    long long getOwnerUid() const { return _ownerUid; }
    long long getOwnerGid() const { return _ownerGid; }

    // The whole mode word as given.
    unsigned getMode() const { return _mode; }

    // The permission bits alone (set-id, sticky and rwx bits), as the system calls take them.
    unsigned getPermissions() const { return _mode & 07777; }

private:
    long long _ownerUid;
    long long _ownerGid;
    unsigned _mode;
};
