// libmosquitto (and with it libssl and libcrypto) is loaded the first time the publisher calls
// into it, not when the program starts: a reader or a window that never publishes maps none of it
// (about 1.8 MiB resident). Each function the publisher uses is defined here with the library's
// own signature and hands the call on to the library's, found once with dlsym. Nothing here is
// exported from the program, so the library's calls into itself are never caught by these.
//
// When the library cannot be loaded, the functions fail as the library itself would when out of
// resources: mosquitto_new gives null with errno set, the others an error code.

#include <dlfcn.h>

#include <cerrno>

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

void* library() {
    // Both names: the development symlink is not installed on a user's machine.
    static void* const handle = [] {
        void* h = dlopen("libmosquitto.so.1", RTLD_NOW | RTLD_LOCAL);
        return h ? h : dlopen("libmosquitto.so", RTLD_NOW | RTLD_LOCAL);
    }();
    return handle;
}

// The library's own function of that name (its dependencies searched too: OpenSSL's come with
// it), or null.
template <class Function>
Function* resolve(const char* name) {
    void* handle = library();
    return handle ? reinterpret_cast<Function*>(dlsym(handle, name)) : nullptr;
}

}  // namespace

#define CLAMPMETER_FORWARD(result, name, failure, params, ...)        \
    result name params {                                              \
        static auto* const function = resolve<decltype(name)>(#name); \
        if (!function) {                                              \
            errno = ELIBACC;                                          \
            return failure;                                           \
        }                                                             \
        return function(__VA_ARGS__);                                 \
    }
#define CLAMPMETER_FORWARD_VOID(name, params, ...)                    \
    void name params {                                                \
        static auto* const function = resolve<decltype(name)>(#name); \
        if (function) function(__VA_ARGS__);                          \
    }

extern "C" {

CLAMPMETER_FORWARD(int, mosquitto_lib_init, MOSQ_ERR_NOT_SUPPORTED, (void))
CLAMPMETER_FORWARD(int, mosquitto_lib_cleanup, MOSQ_ERR_NOT_SUPPORTED, (void))
CLAMPMETER_FORWARD(struct mosquitto*, mosquitto_new, nullptr,
                   (const char* id, bool clean_session, void* obj), id, clean_session, obj)
CLAMPMETER_FORWARD_VOID(mosquitto_destroy, (struct mosquitto * mosq), mosq)
CLAMPMETER_FORWARD(int, mosquitto_connect_async, MOSQ_ERR_NOT_SUPPORTED,
                   (struct mosquitto * mosq, const char* host, int port, int keepalive), mosq, host,
                   port, keepalive)
CLAMPMETER_FORWARD(int, mosquitto_disconnect, MOSQ_ERR_NOT_SUPPORTED, (struct mosquitto * mosq),
                   mosq)
CLAMPMETER_FORWARD(int, mosquitto_loop, MOSQ_ERR_NOT_SUPPORTED,
                   (struct mosquitto * mosq, int timeout, int max_packets), mosq, timeout,
                   max_packets)
CLAMPMETER_FORWARD(int, mosquitto_publish, MOSQ_ERR_NOT_SUPPORTED,
                   (struct mosquitto * mosq, int* mid, const char* topic, int payloadlen,
                    const void* payload, int qos, bool retain),
                   mosq, mid, topic, payloadlen, payload, qos, retain)
CLAMPMETER_FORWARD(int, mosquitto_subscribe, MOSQ_ERR_NOT_SUPPORTED,
                   (struct mosquitto * mosq, int* mid, const char* sub, int qos), mosq, mid, sub,
                   qos)
CLAMPMETER_FORWARD(int, mosquitto_will_set, MOSQ_ERR_NOT_SUPPORTED,
                   (struct mosquitto * mosq, const char* topic, int payloadlen, const void* payload,
                    int qos, bool retain),
                   mosq, topic, payloadlen, payload, qos, retain)
CLAMPMETER_FORWARD(int, mosquitto_username_pw_set, MOSQ_ERR_NOT_SUPPORTED,
                   (struct mosquitto * mosq, const char* username, const char* password), mosq,
                   username, password)
CLAMPMETER_FORWARD(int, mosquitto_tls_set, MOSQ_ERR_NOT_SUPPORTED,
                   (struct mosquitto * mosq, const char* cafile, const char* capath,
                    const char* certfile, const char* keyfile,
                    int (*pw_callback)(char* buf, int size, int rwflag, void* userdata)),
                   mosq, cafile, capath, certfile, keyfile, pw_callback)
CLAMPMETER_FORWARD(int, mosquitto_int_option, MOSQ_ERR_NOT_SUPPORTED,
                   (struct mosquitto * mosq, enum mosq_opt_t option, int value), mosq, option,
                   value)
CLAMPMETER_FORWARD(int, mosquitto_threaded_set, MOSQ_ERR_NOT_SUPPORTED,
                   (struct mosquitto * mosq, bool threaded), mosq, threaded)
CLAMPMETER_FORWARD(void*, mosquitto_ssl_get, nullptr, (struct mosquitto * mosq), mosq)
CLAMPMETER_FORWARD(const char*, mosquitto_strerror, "libmosquitto cannot be loaded",
                   (int mosq_errno), mosq_errno)
CLAMPMETER_FORWARD(const char*, mosquitto_reason_string, "libmosquitto cannot be loaded",
                   (int reason_code), reason_code)
CLAMPMETER_FORWARD_VOID(mosquitto_connect_v5_callback_set,
                        (struct mosquitto * mosq,
                         void (*on_connect)(struct mosquitto*, void*, int, int,
                                            const mosquitto_property* props)),
                        mosq, on_connect)
CLAMPMETER_FORWARD_VOID(mosquitto_disconnect_v5_callback_set,
                        (struct mosquitto * mosq,
                         void (*on_disconnect)(struct mosquitto*, void*, int,
                                               const mosquitto_property* props)),
                        mosq, on_disconnect)
CLAMPMETER_FORWARD_VOID(mosquitto_publish_v5_callback_set,
                        (struct mosquitto * mosq,
                         void (*on_publish)(struct mosquitto*, void*, int, int,
                                            const mosquitto_property* props)),
                        mosq, on_publish)
CLAMPMETER_FORWARD_VOID(mosquitto_message_v5_callback_set,
                        (struct mosquitto * mosq,
                         void (*on_message)(struct mosquitto*, void*,
                                            const struct mosquitto_message*,
                                            const mosquitto_property* props)),
                        mosq, on_message)
CLAMPMETER_FORWARD_VOID(mosquitto_log_callback_set,
                        (struct mosquitto * mosq,
                         void (*on_log)(struct mosquitto*, void*, int, const char*)),
                        mosq, on_log)
CLAMPMETER_FORWARD(long, SSL_get_verify_result, X509_V_ERR_UNSPECIFIED, (const SSL* ssl), ssl)
CLAMPMETER_FORWARD(const char*, X509_verify_cert_error_string, "unknown", (long n), n)

}  // extern "C"
