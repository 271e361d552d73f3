// Test support: controls found by their stable text key (object name).
//
//   auto* retry = testing::findByKey<QPushButton>(&screen, "link-claim-retry");
//   ASSERT_NE(retry, nullptr);
//   EXPECT_FALSE(testing::hasKey(&screen, "link-claim-error"));
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

namespace ostrel::ui::testing {

// The one object of type T under `root` (or `root` itself) whose object name
// is `key`. The test fails, and the answer is null, when there is none or
// more than one.
template <class T>
T* findByKey(QObject* root, const QString& key) {
  if (root == nullptr) {
    ADD_FAILURE() << "no root to find \"" << key.toStdString() << "\" under";
    return nullptr;
  }
  QList<T*> found = root->findChildren<T*>(key);
  if (auto* self = qobject_cast<T*>(root); self != nullptr && root->objectName() == key) found.prepend(self);
  if (found.size() != 1) {
    ADD_FAILURE() << (found.isEmpty() ? "no " : "more than one ") << T::staticMetaObject.className() << " \""
                  << key.toStdString() << "\" under " << root->metaObject()->className() << " ("
                  << found.size() << " found)";
    return nullptr;
  }
  return found.front();
}

// Whether anything under `root` (or `root` itself) carries `key`.
inline bool hasKey(const QObject* root, const QString& key) {
  if (root == nullptr) return false;
  return root->objectName() == key || root->findChild<QObject*>(key) != nullptr;
}

}  // namespace ostrel::ui::testing
