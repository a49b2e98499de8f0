#include "io/SecurityAttr.h"

void callEach() {
    Ptr<SecurityAttr> attributes(new SecurityAttr(0, 0, 0600));
    static_cast<void>(attributes->getOwnerUid() + attributes->getOwnerGid());
    static_cast<void>(attributes->getMode() + attributes->getPermissions());
}
