#include "lang/OpenSSL.h"

void callEach(Ptr<Runnable> cleanup) {
    OpenSSL::initialize();
    const String errors = OpenSSL::getErrors();
    const String bytes = OpenSSL::randomBytes(8);
    static_cast<void>(OpenSSL::random());
    const String version = OpenSSL::getVersion();
    OpenSSL::threadCleanup();
    OpenSSL::registerTestCleanup(cleanup);
    OpenSSL::registerTestCleanup(nullptr);
    OpenSSL::testCleanup();
}
