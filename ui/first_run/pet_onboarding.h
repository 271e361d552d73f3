// The first-run onboarding, between the privacy consent and the sign-in, in
// three stages on one screen: four illustrated intro pages (paged through or
// skipped), "What matters to you?" (several of five priorities) and "Where
// are you connecting from?" (one country from a searchable list). It stores
// the country and the priorities on the account and puts the sign-in screen
// in its place; the sign-in, not this screen, marks the user onboarded.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLineEdit;
class QPushButton;
class QScrollArea;

namespace ostrel::ui {

class AppLocalizations;
class LocalizationScope;
class OnboardingPager;
class PageDots;
class DriftingCloud;
struct IntroPageContent;

class PetOnboarding : public QWidget {
  Q_OBJECT

 public:
  enum class Stage { intro, priorities, country };

  struct PriorityCard {
    QString emoji;
    QString key;
  };

  static constexpr QRgb kSkyTop = 0xFFCDEAF5;
  static constexpr QRgb kSkyBottom = 0xFFE9F6FB;
  static constexpr QRgb kQuestionPage = 0xFFF4F9FC;
  static constexpr double kHeaderShare = 0.45;
  static constexpr double kHeaderShareWithKeyboard = 0.30;

  // The four intro pages in their order.
  static QList<IntroPageContent> pages(const AppLocalizations& t);
  // PRIVACY, SOCIAL, RELIABILITY, SPEED, GAMING with their emoji.
  static const QList<PriorityCard>& priorityCards();
  // RU, IR, TR, BY, KZ, UA.
  static const QStringList& popularCountries();

  explicit PetOnboarding(QWidget* parent = nullptr);

  // The screen's state; fields as the screen keeps them.
  struct State {
    int pageIndex = 0;
    int generation = 0;  // raised when the intro is left: older pager reports are dropped
    bool turnBusy = false;
    Stage stage = Stage::intro;
    QStringList selected;  // priority keys in the order they were chosen
    QString country;       // "" while none is chosen
    QString search;        // as typed
  };
  const State& state() const { return _state; }

  // The intro's main button: the next page, or the questions after the last.
  void _next();
  // Skip, and the end of the intro: straight to the priorities.
  void _toQuestionnaire();
  // The pager settled on `page`; `generation` is the one it was built under.
  void _onIntroPageChanged(int page, int generation);
  // Stores the country, then the priorities, then opens the sign-in screen.
  QCoro::Task<void> _saveAndAuth();

  // The question stages' back arrow: country → priorities → intro.
  void back();
  void togglePriority(const QString& key);
  void chooseCountry(const QString& code);
  void setSearch(const QString& text);

  OnboardingPager* pager() const { return _pager; }
  DriftingCloud* cloud() const { return _cloud; }
  QWidget* header() const { return _header; }

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build(LocalizationScope& scope);
  // Shows the view of the current stage, built afresh from the state.
  void showStage();
  QWidget* _introView(const AppLocalizations& t);
  QWidget* _prioritiesView(const AppLocalizations& t);
  QWidget* _countryView(const AppLocalizations& t);
  QWidget* _questionScaffold(const QString& title, const QString& subtitle, QWidget* list, QPushButton* button);
  void rebuildCountryList();
  void updateIntroControls();
  void updateMainButtons();
  void layOutIntro();
  void limitHeader();
  void precachePictures();
  const AppLocalizations& texts() const;

  State _state;
  bool _built = false;
  bool _watchingScreen = false;
  QWidget* _view = nullptr;
  // Intro.
  OnboardingPager* _pager = nullptr;
  PageDots* _dots = nullptr;
  DriftingCloud* _cloud = nullptr;
  QPushButton* _skip = nullptr;
  QPushButton* _nextButton = nullptr;
  // Questions.
  QWidget* _header = nullptr;
  QPushButton* _questionButton = nullptr;
  QScrollArea* _listScroll = nullptr;
  QWidget* _countryList = nullptr;
  QLineEdit* _searchField = nullptr;
};

}  // namespace ostrel::ui
