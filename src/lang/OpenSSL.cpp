#include "lang/OpenSSL.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <atomic>
#include <mutex>
#include <new>

#include "lang/MemoryHeap.h"
#include "lang/Thread.h"
#include "lang/Throwable.h"
#include "util/LinkedList.h"

namespace {

std::atomic<bool> initialized(false);
// Held by the one caller that sets the library up; callers that come meanwhile wait for it.
std::mutex initializing;

// Set to null before main and released at exit.
Ptr<LinkedList> testCleanups;

// OpenSSL reports a failed allocation through its own error paths, never through an exception:
// the heap's std::bad_alloc must not pass through OpenSSL's frames.
void* allocateForOpenSSL(size_t size, const char*, int) noexcept {
    try {
        return MemoryHeap::allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* reallocateForOpenSSL(void* block, size_t size, const char*, int) noexcept {
    // OpenSSL's own reallocation frees the block when asked for no bytes; its callers rely on that.
    if (size == 0) {
        MemoryHeap::free(block);
        return nullptr;
    }
    try {
        return MemoryHeap::reallocate(block, size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void freeForOpenSSL(void* block, const char*, int) noexcept {
    MemoryHeap::free(block);
}

// OpenSSL accepts memory functions only until its first allocation; after that they are ours
// only if an earlier call installed them.
void installMemoryFunctions() {
    if (CRYPTO_set_mem_functions(allocateForOpenSSL, reallocateForOpenSSL, freeForOpenSSL))
        return;
    CRYPTO_malloc_fn allocate = nullptr;
    CRYPTO_realloc_fn reallocate = nullptr;
    CRYPTO_free_fn release = nullptr;
    CRYPTO_get_mem_functions(&allocate, &reallocate, &release);
    if (allocate != allocateForOpenSSL)
        throw RuntimeException(
            CString("OpenSSL allocated memory before its memory functions could be installed"));
}

void initializeLibrary() {
    if (!OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr))
        throw RuntimeException(OpenSSL::getErrors());
}

} // namespace

// OpenSSL 3 locks its shared state with its own locks and knows its threads without help, so no
// locking, thread-id or dynamic-lock callback is installed (their setters are empty macros) and
// there is no array of static locks to keep. Locked memory is OpenSSL's secure heap, which has
// no functions of its own to replace.
void OpenSSL::initialize() {
    if (initialized.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> guard(initializing);
    if (initialized.load(std::memory_order_relaxed))
        return;
    installMemoryFunctions();
    Thread::setEndOfThreadHook(threadCleanup);
    initializeLibrary();
    if (RAND_status() == 0)
        throw RuntimeException(CString("OpenSSL pseudo-random number generator not initialized"));
    // Only a complete set-up counts: after a failure the next call tries again.
    initialized.store(true, std::memory_order_release);
}

String OpenSSL::getErrors() {
    String text;
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) {
        ERR_clear_error();
        return text;
    }
    ERR_print_errors(bio);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    try {
        text.NeedMore(static_cast<unsigned>(length));
        for (long i = 0; i < length; i++) {
            if (data[i] == '\n')
                text.append(';');
            else if (data[i] != '\r')
                text.append(data[i]);
        }
    } catch (...) {
        BIO_free(bio);
        throw;
    }
    BIO_free(bio);
    return text;
}

String OpenSSL::randomBytes(int count) {
    if (count < 0)
        throw IllegalArgumentException(CString("Negative byte count"));
    String bytes;
    bytes.NeedMore(static_cast<unsigned>(count)).SetLength(count);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.wpointer()), count) != 1)
        throw RuntimeException(getErrors());
    return bytes;
}

unsigned int OpenSSL::random() {
    unsigned int number = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&number), sizeof number) != 1)
        throw RuntimeException(getErrors());
    return number;
}

String OpenSSL::getVersion() {
    return String(OpenSSL_version(OPENSSL_VERSION));
}

void OpenSSL::threadCleanup() {
    OPENSSL_thread_stop();
}

void OpenSSL::registerTestCleanup(Ptr<Runnable> cleanup) {
    if (!testCleanups)
        testCleanups = new LinkedList();
    testCleanups->addLast(cleanup);
}

// OpenSSL 3 frees its global tables itself at exit, and OPENSSL_cleanup() would leave it unusable
// for the rest of the process; EVP_cleanup, ENGINE_cleanup and CRYPTO_cleanup_all_ex_data are
// empty in OpenSSL 3. What is left to free is the calling thread's state.
void OpenSSL::testCleanup() {
    if (testCleanups) {
        while (testCleanups->size() > 0) {
            Ptr<Runnable> cleanup(testCleanups->removeFirst());
            if (cleanup)
                cleanup->run();
        }
        testCleanups = nullptr;
    }
    threadCleanup();
    initializeLibrary();
}
