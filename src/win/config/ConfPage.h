#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "win/settings/MySettingsWin.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

// One page of the configuration dialog. Each of its controls is bound to the
// setting it carries: ShowValues fills the controls when the dialog opens,
// TakeValues hands their values back when it is confirmed. Nothing reaches
// the settings in between.
class CConfPage : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;

    // Fills every bound control from settings and applies the enabling rules.
    virtual void ShowValues(const MySettingsWin& settings);
    // Writes every bound control's value into its setting, and nothing else.
    // A list without a selection leaves its setting as it is.
    void TakeValues(MySettingsWin& settings) const;

  protected:
    void Bind(QCheckBox* box, bool MySettingsWin::*setting);
    void Bind(QComboBox* list, int32_t MySettingsWin::*setting);
    void Bind(QSpinBox* field, int32_t MySettingsWin::*setting);
    void Bind(QLineEdit* field, std::string MySettingsWin::*setting);
    // The controls are enabled exactly while box is checked.
    void FollowCheckBox(QCheckBox* box, std::initializer_list<QWidget*> controls);
    // Makes the controls as wide as the widest of them, for lists one under
    // another.
    static void SameWidth(std::initializer_list<QWidget*> controls);
    // Gives each control its tooltip, shown for 20 seconds.
    static void SetTips(std::initializer_list<std::pair<QWidget*, QString>> tips);

  private:
    struct Binding {
        std::function<void(const MySettingsWin&)> show;
        std::function<void(MySettingsWin&)> take;
    };
    std::vector<Binding> m_bindings;
    std::vector<std::function<void()>> m_rules;
};
