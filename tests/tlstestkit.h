#pragma once

#include "prerequisite.h"
#include "toolprocess.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// What the TLS tests make with openssl at test time, and openssl's own client as the peer
// of a TLS server on loopback.
namespace TlsTestKit {

inline QString openssl()
{
    return QStandardPaths::findExecutable(QStringLiteral("openssl"));
}

// For initTestCase: without openssl the TLS tests test nothing, which under CI is a
// failure.
#define TLSTESTKIT_REQUIRE_OPENSSL() \
    do { \
        if (TlsTestKit::openssl().isEmpty()) \
            MISSING_PREREQUISITE("openssl is not installed"); \
    } while (false)

inline bool run(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool done = process.waitForFinished(ToolProcess::TimeoutMs) && process.exitCode() == 0;
    if (!done)
        qWarning("%s %s: %s", qPrintable(program), qPrintable(arguments.join(' ')),
                 process.readAll().constData());
    return done;
}

inline bool write(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

inline const QStringList &ecKey()
{
    static const QStringList options { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes" };
    return options;
}

// ca.crt and ca.key in `folder`: the authority that signs the test's certificates.
inline bool makeAuthority(const QString &folder)
{
    return run(openssl(),
               QStringList { "req", "-x509" } + ecKey()
                       + QStringList { "-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj",
                                       "/CN=Talvex test authority" },
               folder);
}

// NAME.crt and NAME.key, with the extensions given in openssl's configuration lines,
// signed by the test's authority or by itself.
struct Certificate
{
    QString name;
    QByteArray extensions;
    bool rsa = false;
    bool selfSigned = false;
    // Valid from `notBefore` until `notAfter`, where given; else for two days from now.
    QDateTime notBefore = {};
    QDateTime notAfter = {};
};

// The authority's signature on NAME.csr with the dates that `made` asks for: openssl's
// x509 dates a certificate only from now on, its ca takes any dates, and wants a database.
inline bool signDated(const QString &folder, const Certificate &made)
{
    const QByteArray config = "[ca]\ndefault_ca = test\n[test]\ndatabase = dated.index\n"
                              "new_certs_dir = .\nserial = dated.srl\ndefault_md = sha256\n"
                              "policy = any\nunique_subject = no\n[any]\ncommonName = supplied\n";
    const auto date = [](const QDateTime &time) {
        return time.toUTC().toString(QStringLiteral("yyyyMMddHHmmss'Z'"));
    };
    QFile index(folder + "/dated.index");
    return write(folder + "/dated.cnf", config) && (index.exists() || write(index.fileName(), {}))
           && (QFile::exists(folder + "/dated.srl") || write(folder + "/dated.srl", "01\n"))
           && run(openssl(),
                  { "ca", "-batch", "-notext", "-config", "dated.cnf", "-cert", "ca.crt",
                    "-keyfile", "ca.key", "-in", made.name + ".csr", "-out", made.name + ".crt",
                    "-extfile", made.name + ".ext", "-startdate", date(made.notBefore), "-enddate",
                    date(made.notAfter) },
                  folder);
}

inline bool makeCertificate(const QString &folder, const Certificate &made)
{
    const QString &name = made.name;
    const QStringList key = made.rsa ? QStringList { "-newkey", "rsa:2048", "-nodes" } : ecKey();
    const QStringList signer = made.selfSigned ? QStringList { "-signkey", name + ".key" }
                                               : QStringList { "-CA", "ca.crt", "-CAkey", "ca.key",
                                                               "-CAcreateserial" };
    if (!write(folder + '/' + name + ".ext", made.extensions)
        || !run(openssl(),
                QStringList { "req" } + key
                        + QStringList { "-keyout", name + ".key", "-out", name + ".csr", "-subj",
                                        "/CN=" + name },
                folder))
        return false;
    if (made.notBefore.isValid())
        return signDated(folder, made);
    return run(openssl(),
               QStringList { "x509", "-req", "-in", name + ".csr", "-out", name + ".crt", "-days",
                             "2", "-extfile", name + ".ext" }
                       + signer,
               folder);
}

// The test's authority in `folder` and the certificates, each as NAME.crt and NAME.key.
inline bool makeCertificates(const QString &folder, const QList<Certificate> &certificates)
{
    if (!makeAuthority(folder))
        return false;
    for (const Certificate &made : certificates) {
        if (!makeCertificate(folder, made))
            return false;
    }
    return true;
}

// The extensions of a server's certificate for 127.0.0.1, and of a client's.
inline const QByteArray ServerExtensions = "subjectAltName=IP:127.0.0.1\n";
inline const QByteArray ClientExtensions = "extendedKeyUsage=clientAuth\n";

// tls_server_config with the certificate and key of `name`, as files.
inline QByteArray tlsSection(const QByteArray &name)
{
    return "tls_server_config:\n  cert_file: " + name + ".crt\n  key_file: " + name + ".key\n";
}

// A YAML literal block of a file's text, for `key` in tls_server_config.
inline QByteArray inlinePem(const QByteArray &key, const QString &file)
{
    QFile pem(file);
    if (!pem.open(QIODevice::ReadOnly))
        qWarning("cannot read %s", qPrintable(file));
    QByteArray block = "  " + key + ": |\n";
    for (const QByteArray &line : pem.readAll().trimmed().split('\n'))
        block += "    " + line + '\n';
    return block;
}

// What openssl's own client saw of a GET /metrics: its handshake's messages and the
// answer on stdout, the protocol version it agreed on and its errors on stderr.
struct OpensslClient
{
    QByteArray out;
    QByteArray err;

    bool askedForCertificate() const { return out.contains(", CertificateRequest"); }
    bool answered() const { return out.contains("\nHTTP/1.1 200 "); }

    // What openssl reports after `label` on stderr, such as the version agreed on; empty
    // when it reports none, as after a failed handshake.
    QByteArray reported(const QByteArray &label) const
    {
        const qsizetype start = err.indexOf(label);
        if (start < 0)
            return {};
        const qsizetype from = start + label.size();
        return err.mid(from, err.indexOf('\n', from) - from);
    }

    QByteArray protocol() const { return reported("Protocol version: "); }
    QByteArray suite() const { return reported("Ciphersuite: "); }

    QByteArray told() const { return "stdout:\n" + out.right(1500) + "\nstderr:\n" + err; }
};

// `request` sent to `address`:`port` over TLS, trusting the test's authority in `folder`.
inline OpensslClient opensslClient(const QString &folder, quint16 port, const QByteArray &request,
                                   const QStringList &options,
                                   const QString &address = QStringLiteral("127.0.0.1"))
{
    QProcess client;
    client.setWorkingDirectory(folder);
    client.start(openssl(),
                 QStringList { "s_client", "-connect",
                               QStringLiteral("%1:%2").arg(address).arg(port), "-CAfile", "ca.crt",
                               "-verify_return_error", "-brief", "-msg", "-ign_eof" }
                         + options);
    client.write(request);
    client.closeWriteChannel();
    if (!client.waitForFinished(ToolProcess::TimeoutMs)) {
        client.kill();
        client.waitForFinished();
    }
    return { client.readAllStandardOutput(), client.readAllStandardError() };
}

// What the server's CertificateRequest names, as openssl prints it: the authorities
// ("CN = ..." lines), or "none" when it names none (as openssl says also where no request
// came).
inline QByteArray namedAuthorities(const QString &folder, quint16 port)
{
    QProcess client;
    client.setWorkingDirectory(folder);
    client.start(openssl(), { "s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(port),
                              "-CAfile", "ca.crt" });
    client.closeWriteChannel();
    if (!client.waitForFinished(ToolProcess::TimeoutMs)) {
        client.kill();
        client.waitForFinished();
    }
    const QByteArray out = client.readAllStandardOutput();
    if (out.contains("\nNo client certificate CA names sent\n"))
        return "none";
    const QByteArray label = "\nAcceptable client certificate CA names\n";
    const qsizetype start = out.indexOf(label);
    if (start < 0)
        return {};
    const qsizetype from = start + label.size();
    return out.mid(from, out.indexOf("\nRequested Signature Algorithms", from) - from);
}

// openssl's options for showing the certificate of `name`, none for an empty one.
inline QStringList certificateOptions(const QString &name)
{
    return name.isEmpty() ? QStringList()
                          : QStringList { "-cert", name + ".crt", "-key", name + ".key" };
}

} // namespace TlsTestKit
