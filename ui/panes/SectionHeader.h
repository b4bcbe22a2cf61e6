#pragma once

#include <QString>
#include <QWidget>
#include <optional>

namespace drav {

// A pane's large white title, with a dimmed subtitle under it only when one is given. It takes
// the whole width offered, so a sibling after it in a row sits at the trailing edge.
class SectionHeader : public QWidget {
public:
    SectionHeader(const QString& title, std::optional<QString> subtitle = std::nullopt,
                  QWidget* parent = nullptr);
};

}  // namespace drav
