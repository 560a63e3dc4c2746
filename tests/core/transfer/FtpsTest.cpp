/*
 * Runs FtpClient against local vsftpd servers in plain, explicit-TLS and implicit-TLS setups, in
 * both passive and active mode. The fixture skips every test when VsftpdSkipReason is non-empty.
 * Options builds the connect settings for a given server, and RoundTrip uploads a payload and
 * compares it with the file in the server's root. Most tests trust the test authority through
 * SSL_CERT_FILE. The untrusted-certificate test leaves it unset so that verification fails, and a
 * final test covers FtpTrustStore's file of remembered fingerprints.
 */
#include "core/transfer/ftp/FtpClient.h"
#include "core/transfer/ftp/FtpTrustStore.h"

#include "tests/support/FtpServers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace cobaltern;
using namespace cobaltern::test;
using namespace std::chrono_literals;

// Against vsftpd, which refuses data connections that do not resume the control connection's TLS
// session (require_ssl_reuse=YES).
namespace {

// The version string is passed to the server options unchanged, and it defaults to empty.
VsftpdOptions WithTls(VsftpdTls tls, std::string version = {})
{
    VsftpdOptions o;
    o.Tls = tls;
    o.TlsVersion = std::move(version);
    return o;
}

class Ftps : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (auto reason = VsftpdSkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    }

    // Connections default to passive mode, with a 30-second timeout.
    static FtpConnectOptions Options(const VsftpdServer& server, FtpTlsMode tls, bool passive = true)
    {
        FtpConnectOptions o;
        o.Host = "127.0.0.1";
        o.Port = server.Port();
        o.Username = server.User();
        o.Password = server.Password();
        o.Tls = tls;
        o.Passive = passive;
        o.Timeout = 30s;
        return o;
    }

    // Uploads the data under the name and checks that the server holds exactly that.
    static void RoundTrip(FtpClient& client, const VsftpdServer& server, const std::string& name, const std::string& data)
    {
        TempDir local;
        WriteFile(local / "f", data);
        // Binary type keeps the stored byte count equal to data.size(), so the SIZE check below
        // can match.
        client.SetTransferType(FtpTransferType::Binary);
        client.Store(local / "f", 0, name, false);
        EXPECT_EQ(client.Size(name), static_cast<int64_t>(data.size())) << name;
        // Comparing with EXPECT_TRUE keeps a mismatch from printing the whole payload.
        EXPECT_TRUE(ReadFile(server.Root() + "/" + name) == data) << name;
    }
};

}  // namespace

TEST_F(Ftps, EveryTlsModeInPassiveAndActiveMode)
{
    // For this test's scope, SSL_CERT_FILE points at the test authority, so the server certificate
    // verifies without the callback.
    ScopedEnv trust("SSL_CERT_FILE", Certificates().CaFile);
    VsftpdServer plain;
    VsftpdServer explicitTls(WithTls(VsftpdTls::Explicit));
    VsftpdServer implicitTls(WithTls(VsftpdTls::Implicit));
    struct Case {
        const char* name;
        VsftpdServer& server;
        FtpTlsMode mode;
        bool encrypted;
    };
    // Explicit mode against a server without TLS carries on unencrypted, while Require in the same
    // situation throws.
    const Case cases[] = {
        {"none", plain, FtpTlsMode::None, false},
        {"explicit on a server without TLS", plain, FtpTlsMode::Explicit, false},
        {"require", explicitTls, FtpTlsMode::Require, true},
        {"explicit", explicitTls, FtpTlsMode::Explicit, true},
        {"implicit", implicitTls, FtpTlsMode::Implicit, true},
    };
    // The payload is 1536*1024+3 = 1572867 bytes, generated with seed 5, and is shared by every
    // case.
    std::string data = RandomData(1536 * 1024 + 3, 5);
    for (const auto& c : cases) {
        for (bool passive : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (passive ? ", passive" : ", active"));
            FtpClient client;
            bool asked = false;
            // The assignment both records the call and returns true.
            client.OnUntrustedCertificate = [&](const FtpCertificate&) { return asked = true; };
            client.Connect(Options(c.server, c.mode, passive));
            client.Login();
            EXPECT_EQ(client.TlsActive(), c.encrypted);
            EXPECT_FALSE(asked);  // the certificate chains to a trusted authority and names 127.0.0.1
            // The name joins the direction prefix and the mode's integer value, so each case
            // writes its own file.
            std::string name = std::string(passive ? "p-" : "a-") + std::to_string(static_cast<int>(c.mode)) + ".bin";
            RoundTrip(client, c.server, name, data);
            client.MakeDir("dir");
            auto lines = client.List();
            EXPECT_FALSE(lines.empty());
            // Removing the directory on the server side lets the next case's MakeDir("dir") start
            // fresh.
            std::filesystem::remove_all(c.server.Root() + "/dir");
            client.Disconnect();
        }
    }
}

TEST_F(Ftps, RequireTlsFailsOnAServerWithoutIt)
{
    VsftpdServer plain;
    FtpClient client;
    // Require against a plain server throws FtpReplyError and leaves the client disconnected.
    EXPECT_THROW(client.Connect(Options(plain, FtpTlsMode::Require)), FtpReplyError);
    EXPECT_FALSE(client.Connected());
}

TEST_F(Ftps, SessionReuseWithTls12AndTls13)
{
    ScopedEnv trust("SSL_CERT_FILE", Certificates().CaFile);
    for (std::string version : {"TLSv1.2", "TLSv1.3"}) {
        SCOPED_TRACE(version);
        // Each version gets its own server, limited to that version.
        VsftpdServer server(WithTls(VsftpdTls::Explicit, version));
        FtpClient client;
        client.Connect(Options(server, FtpTlsMode::Require));
        client.Login();
        EXPECT_EQ(client.TlsVersion(), version);
        // Each data connection must resume a session; with TLS 1.3 each needs a fresh ticket.
        for (int i = 0; i < 4; ++i) RoundTrip(client, server, "f" + std::to_string(i), RandomData(70000 + i, i));
        // Exactly the four uploaded files are listed.
        EXPECT_EQ(client.List().size(), 4u);
        // vsftpd's log must not report a data connection that failed to reuse the session.
        EXPECT_EQ(server.Log().find("session reuse required"), std::string::npos);
    }
}

TEST_F(Ftps, Tls13UploadsArriveWhole)
{
    // Clients that close a TLS 1.3 data connection without close_notify lose the end of files.
    ScopedEnv trust("SSL_CERT_FILE", Certificates().CaFile);
    VsftpdServer server(WithTls(VsftpdTls::Explicit, "TLSv1.3"));
    FtpClient client;
    client.Connect(Options(server, FtpTlsMode::Explicit));
    client.Login();
    ASSERT_EQ(client.TlsVersion(), "TLSv1.3");
    for (int i = 0; i < 20; ++i) {
        // Each size is 1 MiB plus i*7919, so every file has a different length. For i=19 that is
        // 1048576+150461=1199037 bytes.
        size_t size = (1 << 20) + static_cast<size_t>(i) * 7919;
        RoundTrip(client, server, "t" + std::to_string(i) + ".bin", RandomData(size, 100 + i));
    }
}

TEST_F(Ftps, UntrustedCertificateIsAskedAboutAndCanBeDeclined)
{
    // No SSL_CERT_FILE: the test authority is unknown, so verification fails.
    VsftpdServer server(WithTls(VsftpdTls::Explicit));
    std::vector<FtpCertificate> asked;
    {
        FtpClient client;
        // The callback records the certificate it is shown and declines it.
        client.OnUntrustedCertificate = [&](const FtpCertificate& c) {
            asked.push_back(c);
            return false;
        };
        // A declined certificate ends Connect with FtpTlsError, and the client stays disconnected.
        EXPECT_THROW(client.Connect(Options(server, FtpTlsMode::Require)), FtpTlsError);
        EXPECT_FALSE(client.Connected());
    }
    // The callback is called exactly once, and the certificate carries the test authority's
    // fingerprint, the host, the port and a non-empty problem.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Fingerprint, Certificates().Fingerprint);
    EXPECT_EQ(asked[0].Host, "127.0.0.1");
    EXPECT_EQ(asked[0].Port, server.Port());
    EXPECT_FALSE(asked[0].Problem.empty());
    // The password never went out: the login did not begin.
    EXPECT_EQ(server.Log().find("USER"), std::string::npos);

    FtpClient noCallback;
    // With no callback set, an untrusted certificate is refused with FtpTlsError.
    EXPECT_THROW(noCallback.Connect(Options(server, FtpTlsMode::Require)), FtpTlsError);

    FtpClient accepting;
    // Accepting the certificate lets login and an upload go ahead against the same untrusted
    // server.
    accepting.OnUntrustedCertificate = [](const FtpCertificate&) { return true; };
    accepting.Connect(Options(server, FtpTlsMode::Require));
    accepting.Login();
    RoundTrip(accepting, server, "ok.bin", "accepted");
}

TEST_F(Ftps, TrustStoreRemembersFingerprints)
{
    TempDir dir;
    FtpTrustStore store(dir / "conf/trustedcerts");
    EXPECT_FALSE(store.IsTrusted("host:21", "AB:CD"));
    store.Add("host:21", "AB:CD");
    // Adding the same entry twice writes only one line.
    store.Add("host:21", "AB:CD");
    // Fingerprints match regardless of colons and letter case, and only for the same host:port
    // key.
    EXPECT_TRUE(store.IsTrusted("host:21", "abcd"));
    EXPECT_FALSE(store.IsTrusted("other:21", "AB:CD"));
    EXPECT_EQ(ReadFile(dir / "conf/trustedcerts"), "host:21 AB:CD\n");
    // The file is readable and writable by its owner only.
    EXPECT_EQ(std::filesystem::status(dir / "conf/trustedcerts").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(Ftps, Utf8NamesArriveIntact)
{
    ScopedEnv trust("SSL_CERT_FILE", Certificates().CaFile);
    VsftpdServer server(WithTls(VsftpdTls::Explicit));
    FtpClient client;
    client.Connect(Options(server, FtpTlsMode::Explicit));
    client.Login();
    client.MakeDir("Ordner ä 日本");
    client.ChangeDir("Ordner ä 日本");
    TempDir local;
    WriteFile(local / "f", "x");
    client.Store(local / "f", 0, "Grüße 😀.txt", false);
    EXPECT_EQ(ReadFile(server.Root() + "/Ordner ä 日本/Grüße 😀.txt"), "x");
}
