/*
 * Binds a page's controls to fields of MySettingsWin through member pointers. Each Bind stores a
 * pair of functions, one filling the control and one writing its value back; ShowValues runs every
 * filler in the order they were bound and then every enabling rule, and TakeValues runs every
 * writer. FollowCheckBox both connects its rule to the box and keeps it for ShowValues.
 */
#include "win/config/ConfPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <algorithm>

namespace {

constexpr int kTipMilliseconds = 20000;

}  // namespace

void CConfPage::ShowValues(const MySettingsWin& settings) {
    for (const Binding& binding : m_bindings) {
        binding.show(settings);
    }
    // A check box set to the state it already had says nothing: apply anyway.
    for (const auto& rule : m_rules) {
        rule();
    }
}

void CConfPage::TakeValues(MySettingsWin& settings) const {
    for (const Binding& binding : m_bindings) {
        binding.take(settings);
    }
}

void CConfPage::Bind(QCheckBox* box, bool MySettingsWin::*setting) {
    // The functions hold the control and member pointers by value, so the control must still exist
    // whenever ShowValues or TakeValues runs.
    m_bindings.push_back({[=](const MySettingsWin& s) { box->setChecked(s.*setting); },
                          [=](MySettingsWin& s) { s.*setting = box->isChecked(); }});
}

void CConfPage::Bind(QComboBox* list, int32_t MySettingsWin::*setting) {
    // A stored index that names no item selects none.
    m_bindings.push_back({[=](const MySettingsWin& s) { list->setCurrentIndex(s.*setting); },
                          [=](MySettingsWin& s) {
                              if (list->currentIndex() >= 0) {
                                  s.*setting = list->currentIndex();
                              }
                          }});
}

void CConfPage::Bind(QSpinBox* field, int32_t MySettingsWin::*setting) {
    // A stored value outside the field's range shows as the nearest one.
    m_bindings.push_back({[=](const MySettingsWin& s) { field->setValue(s.*setting); },
                          [=](MySettingsWin& s) { s.*setting = field->value(); }});
}

void CConfPage::Bind(QLineEdit* field, std::string MySettingsWin::*setting) {
    // Text passes between std::string and QString as UTF-8 both ways.
    m_bindings.push_back(
        {[=](const MySettingsWin& s) { field->setText(QString::fromStdString(s.*setting)); },
         [=](MySettingsWin& s) { s.*setting = field->text().toStdString(); }});
}

void CConfPage::FollowCheckBox(QCheckBox* box, std::initializer_list<QWidget*> controls) {
    // Copied, because the initializer list's array ends with this call while the rule lives on.
    const std::vector<QWidget*> followers(controls);
    auto apply = [box, followers] {
        for (QWidget* control : followers) {
            control->setEnabled(box->isChecked());
        }
    };
    // With the page as context, the connection ends when the page is destroyed.
    connect(box, &QCheckBox::toggled, this, apply);
    m_rules.push_back(apply);
}

void CConfPage::SameWidth(std::initializer_list<QWidget*> controls) {
    int width = 0;
    for (const QWidget* control : controls) {
        // All size hints are read before any minimum is set; an empty list changes nothing.
        width = std::max(width, control->sizeHint().width());
    }
    for (QWidget* control : controls) {
        control->setMinimumWidth(width);
    }
}

void CConfPage::SetTips(std::initializer_list<std::pair<QWidget*, QString>> tips) {
    for (const auto& [control, tip] : tips) {
        control->setToolTip(tip);
        control->setToolTipDuration(kTipMilliseconds);
    }
}
