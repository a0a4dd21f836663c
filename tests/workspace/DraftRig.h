#pragma once

// A workspace on doubles with a scripted open panel and alert, a scratch
// folder for its file and fixtures, and the means to wait for its detached
// media work.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <deque>
#include <vector>

#include "FakePorts.h"

namespace glowmark::test {

class ScriptedChooser : public FileChooser {
 public:
  std::deque<QStringList> answers;  // one per panel; a panel without an answer is cancelled
  std::vector<FileRequest> requests;

  QStringList choose(const FileRequest& request) override {
    requests.push_back(request);
    if (answers.empty()) return {};
    QStringList answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

class ScriptedPrompt : public ConfirmationPrompt {
 public:
  bool answer = true;
  std::vector<ConfirmationRequest> requests;

  bool confirm(const ConfirmationRequest& request) override {
    requests.push_back(request);
    return answer;
  }
};

struct DraftRig {
  FakePorts ports;
  ScriptedChooser* chooser = new ScriptedChooser;
  ScriptedPrompt* prompt = new ScriptedPrompt;
  QTemporaryDir root;
  std::unique_ptr<Workspace> workspace;

  DraftRig() = default;
  // The open panel and the alert are the rig's own until a workspace takes them.
  ~DraftRig() {
    if (made_) return;
    delete chooser;
    delete prompt;
  }
  DraftRig(const DraftRig&) = delete;
  DraftRig& operator=(const DraftRig&) = delete;

  QString file() const { return root.filePath("Parlovane/workspace.json"); }
  QString path(const QString& name) const { return root.filePath(name); }
  QString trustFolder() const { return root.filePath("config/Glowmark"); }

  // Once per rig: the workspace takes the doubles.
  Workspace& make(bool persist = true) { return make(ports.take(), persist); }
  // The same with components of the caller's own choice.
  Workspace& make(WorkspaceComponents components, bool persist) {
    made_ = true;
    components.chooser.reset(chooser);
    components.confirmation.reset(prompt);
    // The trusted DJ software is kept in the rig's folder, never in the user's own config.
    if (!components.seratoTrust)
      components.seratoTrust = std::make_unique<SeratoTrustSetup>(SeratoTrustStore(trustFolder()));
    workspace = std::make_unique<Workspace>(persist, std::move(components), file());
    return *workspace;
  }

  QString write(const QString& name, const QByteArray& bytes) const {
    const QString target = path(name);
    QDir().mkpath(QFileInfo(target).path());
    QFile out(target);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(bytes);
    return target;
  }

  // The workspace's file cannot be written: a file stands where its folder goes.
  void breakSaving() const { write("Parlovane", "not a folder"); }

  SavedWorkspace onDisk() const {
    QFile in(file());
    in.open(QIODevice::ReadOnly);
    return SavedWorkspace::decode(in.readAll());
  }

  // Lets every detached media task finish and deliver its result, and every save its outcome.
  void settle() const {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    workspace->flushSaves();
  }

 private:
  bool made_ = false;
};

}  // namespace glowmark::test
