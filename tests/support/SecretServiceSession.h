#pragma once

// The throwaway Secret Service that tests/requests/with_secret_service.sh
// starts (a private session bus, a gnome-keyring daemon whose login keyring
// has the password "throwaway", a throwaway home), and what a test does to it
// from outside: lock the keyring, unlock it, look at an item without opening
// it, and answer the keyring's unlock prompt as its user would. A test never
// runs against the user's own keyring: outside that session it starts one.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/keychain/KeychainStore.h"
#include "support/Waiting.h"

namespace glowmark::test {

struct SecretServiceSecret {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const SecretServiceSecret& secret) {
  argument.beginStructure();
  argument << secret.session << secret.parameters << secret.value << secret.contentType;
  argument.endStructure();
  return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, SecretServiceSecret& secret) {
  argument.beginStructure();
  argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
  argument.endStructure();
  return argument;
}

}  // namespace glowmark::test

Q_DECLARE_METATYPE(glowmark::test::SecretServiceSecret)

namespace glowmark::test::secret_service {

// A test of the real Secret Service runs itself again, alone, inside a
// throwaway session of its own (tests/requests/with_secret_service.sh), so
// that a plain ctest run carries it out; inside, it goes on as written.
struct Run {
  bool inside = false;
  QString skipped;  // why the run inside skipped
  QString failed;   // what the run inside printed when it failed
};

inline Run runInSession(bool prompt) {
  if (!qEnvironmentVariableIsEmpty("GLOWMARK_THROWAWAY_SECRET_SERVICE")) return {true, {}, {}};
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  QProcess run;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  if (prompt) environment.insert(QStringLiteral("GLOWMARK_KEYRING_PROMPT"), QStringLiteral("1"));
  run.setProcessEnvironment(environment);
  run.setProcessChannelMode(QProcess::MergedChannels);
  run.start(QStringLiteral(GLOWMARK_SOURCE_DIR "/tests/requests/with_secret_service.sh"),
            {QCoreApplication::applicationFilePath(),
             QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
  // A bound that only keeps a broken session from hanging the suite.
  if (!run.waitForFinished(300000)) {
    run.kill();
    run.waitForFinished();
    return {false, {}, QStringLiteral("the throwaway session did not end")};
  }
  const QString output = QString::fromLocal8Bit(run.readAll());
  if (output.contains(QStringLiteral("[  SKIPPED ]"))) {
    // gtest prints the reason on the line before the skip.
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i)
      if (lines[i].startsWith(QStringLiteral("[  SKIPPED ]"))) return {false, lines[i - 1].trimmed(), {}};
    return {false, QStringLiteral("skipped inside the throwaway session"), {}};
  }
  if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) return {false, {}, output};
  return {};
}

// Why a test of the real Secret Service cannot run here; empty when it can.
// `prompt`: the test also needs the keyring's unlock prompt to open (on the
// private display the wrapper starts when GLOWMARK_KEYRING_PROMPT is set).
inline QString missing(bool prompt = false) {
  if (qEnvironmentVariableIsEmpty("GLOWMARK_THROWAWAY_SECRET_SERVICE"))
    return QStringLiteral("needs a throwaway Secret Service session");
  const QString absent = qEnvironmentVariable("GLOWMARK_SECRET_SERVICE_MISSING");
  if (!absent.isEmpty()) return absent;
  if (!prompt) return {};
  if (qEnvironmentVariableIsEmpty("GLOWMARK_KEYRING_PROMPT"))
    return QStringLiteral("needs a throwaway session with a prompt display");
  const QString display = qEnvironmentVariable("GLOWMARK_KEYRING_PROMPT_MISSING");
  if (!display.isEmpty()) return display;
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
    return QStringLiteral("xdotool is not installed, so the prompt cannot be answered");
  return {};
}

inline const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");

inline QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                         const QVariantList& arguments) {
  QDBusMessage message =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface, method);
  message.setArguments(arguments);
  return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
}

inline bool lock() {
  return call(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
              QStringLiteral("Lock"), {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLogin)})})
             .type() == QDBusMessage::ReplyMessage;
}

// Unlocks with the keyring's password, without a prompt (an unlock prompt
// already open stays open: only answerPrompt() ends that).
inline bool unlock() {
  qDBusRegisterMetaType<SecretServiceSecret>();
  const QDBusMessage opened =
      call(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
           QStringLiteral("OpenSession"), {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
  if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2) return false;
  const SecretServiceSecret password{opened.arguments().at(1).value<QDBusObjectPath>(), {}, "throwaway",
                                     QStringLiteral("text/plain")};
  return call(QStringLiteral("/org/freedesktop/secrets"),
              QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
              QStringLiteral("UnlockWithMasterPassword"),
              {QVariant::fromValue(QDBusObjectPath(kLogin)), QVariant::fromValue(password)})
             .type() == QDBusMessage::ReplyMessage;
}

enum class Held { absent, open, locked, unknown };

// What the Secret Service holds under an item's identity, asked without opening it.
inline Held held(const platform::KeychainItem& item) {
  qDBusRegisterMetaType<QMap<QString, QString>>();
  const QMap<QString, QString> attributes{{QStringLiteral("server"), item.service},
                                          {QStringLiteral("user"), item.account}};
  const QDBusMessage answer =
      call(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
           QStringLiteral("SearchItems"), {QVariant::fromValue(attributes)});
  if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 2) return Held::unknown;
  if (!qdbus_cast<QList<QDBusObjectPath>>(answer.arguments().at(0)).isEmpty()) return Held::open;
  return qdbus_cast<QList<QDBusObjectPath>>(answer.arguments().at(1)).isEmpty() ? Held::absent : Held::locked;
}

// Types the keyring's password into its unlock prompt, once the prompt shows,
// as the user would. False when no prompt showed within the bound.
inline bool answerPrompt() {
  QProcess find;
  find.start(QStringLiteral("xdotool"),
             {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
              QStringLiteral("--class"), QStringLiteral("gcr-prompter")});
  if (!find.waitForFinished(30000)) {
    find.kill();
    find.waitForFinished();
    return false;
  }
  const QByteArray window = find.readAllStandardOutput().split('\n').value(0).trimmed();
  if (window.isEmpty()) return false;
  const QString id = QString::fromLatin1(window);
  return QProcess::execute(QStringLiteral("xdotool"),
                           {QStringLiteral("windowfocus"), QStringLiteral("--sync"), id}) == 0 &&
         QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--window"), id,
                                                       QStringLiteral("--delay"), QStringLiteral("20"),
                                                       QStringLiteral("throwaway")}) == 0 &&
         QProcess::execute(QStringLiteral("xdotool"),
                           {QStringLiteral("key"), QStringLiteral("--window"), id, QStringLiteral("Return")}) == 0;
}

// The store's answer to one call, turning the event loop until it comes.
inline std::optional<platform::KeychainStatus> writeNow(platform::KeychainStore& store,
                                                        const platform::KeychainItem& item, const QByteArray& data) {
  std::optional<platform::KeychainStatus> answer;
  store.write(item, data, [&answer](platform::KeychainStatus status) { answer = status; });
  waitUntil([&] { return answer.has_value(); }, 30000);
  return answer;
}

inline std::optional<platform::KeychainRead> readNow(platform::KeychainStore& store,
                                                     const platform::KeychainItem& item) {
  std::optional<platform::KeychainRead> answer;
  store.read(item, [&answer](const platform::KeychainRead& read) { answer = read; });
  waitUntil([&] { return answer.has_value(); }, 30000);
  return answer;
}

inline std::optional<platform::KeychainStatus> removeNow(platform::KeychainStore& store,
                                                         const platform::KeychainItem& item) {
  std::optional<platform::KeychainStatus> answer;
  store.remove(item, [&answer](platform::KeychainStatus status) { answer = status; });
  waitUntil([&] { return answer.has_value(); }, 30000);
  return answer;
}

}  // namespace glowmark::test::secret_service

// The first line of a test of the real Secret Service: outside the throwaway
// session the test runs itself inside one and reports how that went; inside,
// it skips when the session lacks what it needs.
#define GLOWMARK_IN_SECRET_SERVICE(prompt)                                                      \
  if (const auto glowmarkRun = ::glowmark::test::secret_service::runInSession(prompt);           \
      !glowmarkRun.inside) {                                                                     \
    if (!glowmarkRun.skipped.isEmpty()) GTEST_SKIP() << glowmarkRun.skipped.toStdString();      \
    ASSERT_TRUE(glowmarkRun.failed.isEmpty()) << glowmarkRun.failed.toStdString();              \
    return;                                                                                      \
  }                                                                                              \
  if (const QString glowmarkMissing = ::glowmark::test::secret_service::missing(prompt);         \
      !glowmarkMissing.isEmpty())                                                                \
  GTEST_SKIP() << glowmarkMissing.toStdString()
