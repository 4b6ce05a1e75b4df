#include "motoserver.h"
#include "s3signer.h"
#include "s3uploader.h"
#include "testutil.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

class tst_S3Upload : public QObject
{
    Q_OBJECT

private slots:
    void signsAsPublished();
    void uploadsInOrder();

private:
    struct Reply
    {
        int status = 0;
        QByteArray body;
        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
        QHash<QByteArray, QByteArray> headers;
    };
    Reply call(const QByteArray &method, const QString &path, const QByteArray &body,
               const S3Signer::Credentials &credentials, const QString &service = QStringLiteral("s3"),
               const QList<QPair<QByteArray, QByteArray>> &headers = {});

    QNetworkAccessManager network;
    QString origin;
};

// A request signed as the uploader signs, for setting the service up and looking at what it holds.
tst_S3Upload::Reply tst_S3Upload::call(const QByteArray &method, const QString &path, const QByteArray &body,
                                       const S3Signer::Credentials &credentials, const QString &service,
                                       const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest request(QUrl(origin + path));
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    S3Signer(credentials, service).sign(&request, method, QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    QBuffer data;
    data.setData(body);
    data.open(QIODevice::ReadOnly);
    QNetworkReply *reply = network.sendCustomRequest(request, method, &data);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Reply answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    for (const auto &pair : reply->rawHeaderPairs())
        answer.headers.insert(pair.first.toLower(), pair.second);
    reply->deleteLater();
    return answer;
}

// The example of AWS's documentation: GET /test.txt with a range, its signature as published.
void tst_S3Upload::signsAsPublished()
{
    S3Signer::Credentials credentials;
    credentials.accessKey = QStringLiteral("AKIAIOSFODNN7EXAMPLE");
    credentials.secretKey = QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    const S3Signer signer(credentials);
    const QDateTime when(QDate(2013, 5, 24), QTime(0, 0), Qt::UTC);
    const QByteArray empty = S3Signer::emptyPayload();
    QCOMPARE(signer.authorization("GET", QUrl("https://examplebucket.s3.amazonaws.com/test.txt"),
                                  { { "Host", "examplebucket.s3.amazonaws.com" }, { "Range", "bytes=0-9" },
                                    { "x-amz-content-sha256", empty }, { "x-amz-date", "20130524T000000Z" } },
                                  empty, when),
             QByteArray("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
                        "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date,"
                        "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"));
}

// Against moto's S3 with signatures checked: a wrong secret, the order, a second run, other bytes
// under a published name, and another publisher's manifest written in between.
void tst_S3Upload::uploadsInOrder()
{
    MotoServer moto;
    // Four requests set up a user, its key, its rights and the bucket; every later one is checked.
    if (!moto.start(4))
        QSKIP(qPrintable(moto.errorString()));
    origin = moto.origin();
    S3Signer::Credentials anyone;
    anyone.accessKey = QStringLiteral("AKIDSETUP");
    anyone.secretKey = QStringLiteral("setup");
    const auto iam = [&](const QString &query) {
        return call("POST", "/", query.toUtf8() + "&Version=2010-05-08", anyone, QStringLiteral("iam"),
                    { { "Content-Type", "application/x-www-form-urlencoded" } });
    };
    QCOMPARE(iam("Action=CreateUser&UserName=publisher").status, 200);
    const Reply key = iam("Action=CreateAccessKey&UserName=publisher");
    QCOMPARE(key.status, 200);
    const QString policy = QString::fromLatin1(QUrl::toPercentEncoding(
            R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"*","Resource":"*"}]})"));
    QCOMPARE(iam("Action=PutUserPolicy&UserName=publisher&PolicyName=all&PolicyDocument=" + policy).status, 200);
    QCOMPARE(call("PUT", "/releases", QByteArray(), anyone).status, 200);
    S3Signer::Credentials publisher;
    publisher.accessKey = QRegularExpression("<AccessKeyId>([^<]+)<").match(QString::fromUtf8(key.body)).captured(1);
    publisher.secretKey = QRegularExpression("<SecretAccessKey>([^<]+)<").match(QString::fromUtf8(key.body)).captured(1);
    QVERIFY(!publisher.accessKey.isEmpty() && !publisher.secretKey.isEmpty());

    QTemporaryDir dir;
    const QString out = dir.filePath("out/Foo/");
    QVERIFY(QDir().mkpath(out));
    QVERIFY(writeFile(out + "Foo-patch-v1.1.zip", QByteArray(300000, 'p')));
    QVERIFY(writeFile(out + "Foo-full-v1.1.exe", "installer"));
    QVERIFY(writeFile(out + "updates.json", R"({"updates":{}})"));
    QVERIFY(writeFile(out + "updates.json.sig", "signature\n"));
    QVERIFY(writeFile(out + ".updater-publish.lock", "")); // the publisher's, never uploaded
    UploadRequest request { dir.filePath("out"), "s3://releases/Vornek/deploy/raw/branch/master", origin, publisher };
    const QString prefix = "/releases/Vornek/deploy/raw/branch/master/Foo/";
    const auto listed = [&] {
        return call("GET", "/releases?list-type=2", QByteArray(), publisher).body.count("<Key>");
    };

    // A wrong secret fails at the first request, with the service's reason, and writes nothing.
    UploadRequest wrong = request;
    wrong.credentials.secretKey = QStringLiteral("not the secret");
    S3Uploader refused;
    QVERIFY(!refused.upload(wrong));
    QVERIFY2(refused.errorString().contains("HTTP status 403") && refused.errorString().contains("nothing was written"),
             qPrintable(refused.errorString()));
    QCOMPARE(listed(), 0);

    // Release files first, read back, the signature, the manifest last; each with its caching and hash.
    S3Uploader uploader;
    QVERIFY2(uploader.upload(request), qPrintable(uploader.errorString()));
    QStringList order;
    for (const QString &line : uploader.report())
        order << line.section(QLatin1Char(' '), 0, 0);
    QCOMPARE(order, QStringList({ "Foo/Foo-full-v1.1.exe", "Foo/Foo-patch-v1.1.zip", "read", "Foo/updates.json.sig",
                                  "Foo/updates.json" }));
    const Reply patch = call("HEAD", prefix + "Foo-patch-v1.1.zip", QByteArray(), publisher);
    QCOMPARE(patch.header("Cache-Control"), QByteArray("public, max-age=31536000, immutable"));
    QCOMPARE(patch.header("x-amz-meta-sha256"),
             QCryptographicHash::hash(QByteArray(300000, 'p'), QCryptographicHash::Sha256).toHex());
    QCOMPARE(call("HEAD", prefix + "updates.json", QByteArray(), publisher).header("Cache-Control"), QByteArray("no-cache"));
    QCOMPARE(listed(), 4);

    // Again, as after a kill: what is there with the same bytes is skipped.
    S3Uploader again;
    QVERIFY2(again.upload(request), qPrintable(again.errorString()));
    QCOMPARE(again.report().filter("already there").size(), 2);

    // Other bytes under a published name are refused, and the manifest is not written.
    QVERIFY(writeFile(out + "Foo-patch-v1.1.zip", QByteArray(300000, 'q')));
    QVERIFY(writeFile(out + "updates.json", R"({"updates":{"windows":{}}})"));
    S3Uploader other;
    QVERIFY(!other.upload(request));
    QVERIFY2(other.errorString().contains("Foo-patch-v1.1.zip already holds other bytes"), qPrintable(other.errorString()));
    QCOMPARE(call("GET", prefix + "updates.json", QByteArray(), publisher).body, QByteArray(R"({"updates":{}})"));

    // Another publisher's manifest written while this upload placed its files: this one fails, theirs stays.
    QVERIFY(writeFile(out + "Foo-patch-v1.1.zip", QByteArray(300000, 'p')));
    S3Uploader racing;
    connect(&racing, &S3Uploader::releaseFilesPlaced, this, [&] {
        QCOMPARE(call("PUT", prefix + "updates.json", "theirs", publisher).status, 200);
    });
    QVERIFY(!racing.upload(request));
    QVERIFY2(racing.errorString().contains("changed since this upload began"), qPrintable(racing.errorString()));
    QCOMPARE(call("GET", prefix + "updates.json", QByteArray(), publisher).body, QByteArray("theirs"));

    // A file above what one request puts goes in parts, and reads back whole.
    QByteArray large(3 << 20, Qt::Uninitialized);
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 + i / 4096);
    QVERIFY(writeFile(out + "Foo-delta-v1.0-v1.1.zip", large));
    S3Uploader parts;
    parts.setSinglePutMax(1 << 20);
    QVERIFY2(parts.upload(request), qPrintable(parts.errorString()));
    QCOMPARE(call("GET", prefix + "Foo-delta-v1.0-v1.1.zip", QByteArray(), publisher).body, large);
    QCOMPARE(call("HEAD", prefix + "Foo-delta-v1.0-v1.1.zip", QByteArray(), publisher).header("x-amz-meta-sha256"),
             QCryptographicHash::hash(large, QCryptographicHash::Sha256).toHex());
}

QTEST_GUILESS_MAIN(tst_S3Upload)
#include "tst_s3upload.moc"
