#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "core/AppState.h"
#include "core/SettingsStore.h"
#include "platform/files/JsonFileUserDefaults.h"
#include "platform/fake/FakePlatform.h"
#include "ui/panes/SettingsInnerPane.h"

namespace drav {
namespace {

// The settings pane in own-key mode over the real defaults file (atomic write, fsync).
struct OwnKeyPane {
    OwnKeyPane() {
        platform.platform().userDefaults = std::make_shared<platform::JsonFileUserDefaults>(
            platform.paths().userDefaultsFile(), platform.log());
        appState = std::make_unique<AppState>();
        appState->settings()->setUseEmbeddedKey(false);
        pane = std::make_unique<SettingsInnerPane>(*appState, "drav_help");
        pane->resize(900, 1600);
        pane->show();
        platform.queue().runUntilIdle();
        field = pane->findChild<QLineEdit*>("apiKeyField");
        field->setFocus();
    }

    platform::FakePlatform platform;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<SettingsInnerPane> pane;
    QLineEdit* field = nullptr;
};

// One keystroke in the key field: the edit, the store's write to disk, the pane's refresh.
void BM_KeyFieldKeystroke(benchmark::State& state) {
    OwnKeyPane pane;
    bool add = true;
    for (auto _ : state) {
        if (add) {
            QTest::keyClick(pane.field, 'a');
        } else {
            QTest::keyClick(pane.field, Qt::Key_Backspace);
        }
        add = !add;
        pane.platform.queue().runUntilIdle();
    }
}
BENCHMARK(BM_KeyFieldKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The store's write alone (the atomic, fsynced file), for comparison with the keystroke.
void BM_ApiKeyWrite(benchmark::State& state) {
    OwnKeyPane pane;
    bool add = true;
    for (auto _ : state) {
        pane.appState->settings()->setApiKey(add ? "a" : "");
        add = !add;
    }
}
BENCHMARK(BM_ApiKeyWrite)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The pane brought up to date with nothing changed.
void BM_SettingsRefresh(benchmark::State& state) {
    OwnKeyPane pane;
    for (auto _ : state) pane.pane->refresh();
}
BENCHMARK(BM_SettingsRefresh)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace drav
