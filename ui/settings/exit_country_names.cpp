/*
 * Names exit countries in eleven languages from one compiled-in table and derives flag emoji from
 * two-letter codes. kNameRows is read lazily into a code-keyed map (exitCountryNameTable) and an
 * English list in table order (englishCountryList). exitCountryName picks a column by the locale's
 * language subtag, with English as the fallback, and exitCountryNameVia adjusts the ending of
 * Russian names. Every table is a function-local static, built on first use and shared afterwards.
 */
#include "ui/settings/exit_country_names.h"

#include <QRegularExpression>
#include <array>

#include "ui/records/exit_locations.h"

namespace ostrel::ui {
namespace {

// The width of each name row; it must equal the number of codes in exitCountryNameLanguages.
constexpr int kLanguages = 11;

// One country: its upper-case two-letter code and its names.
struct NameRow {
  // Upper-case, since lookups upper-case their key before comparing.
  const char* code;
  // The column order must match exitCountryNameLanguages, because exitCountryName uses a
  // language's position in that list as the index here. English is column 0 and serves as the
  // fallback.
  std::array<const char*, kLanguages> names;  // en, ar, de, es, fa, fr, id, pt, ru, tr, vi
};

// Sorted by the English name, as the English country list is.
constexpr NameRow kNameRows[] = {
    {"AF", {"Afghanistan", "أفغانستان", "Afghanistan", "Afganistán", "افغانستان", "Afghanistan",
            "Afganistan", "Afeganistão", "Афганистан", "Afganistan", "Afghanistan"}},
    {"AL", {"Albania", "ألبانيا", "Albanien", "Albania", "آلبانی", "Albanie",
            "Albania", "Albânia", "Албания", "Arnavutluk", "Albania"}},
    {"DZ", {"Algeria", "الجزائر", "Algerien", "Argelia", "الجزایر", "Algérie",
            "Aljazair", "Argélia", "Алжир", "Cezayir", "Algeria"}},
    {"AR", {"Argentina", "الأرجنتين", "Argentinien", "Argentina", "آرژانتین", "Argentine",
            "Argentina", "Argentina", "Аргентина", "Arjantin", "Argentina"}},
    {"AM", {"Armenia", "أرمينيا", "Armenien", "Armenia", "ارمنستان", "Arménie",
            "Armenia", "Armênia", "Армения", "Ermenistan", "Armenia"}},
    {"AU", {"Australia", "أستراليا", "Australien", "Australia", "استرالیا", "Australie",
            "Australia", "Austrália", "Австралия", "Avustralya", "Úc"}},
    {"AT", {"Austria", "النمسا", "Österreich", "Austria", "اتریش", "Autriche",
            "Austria", "Áustria", "Австрия", "Avusturya", "Áo"}},
    {"AZ", {"Azerbaijan", "أذربيجان", "Aserbaidschan", "Azerbaiyán", "آذربایجان", "Azerbaïdjan",
            "Azerbaijan", "Azerbaijão", "Азербайджан", "Azerbaycan", "Azerbaijan"}},
    {"BH", {"Bahrain", "البحرين", "Bahrain", "Baréin", "بحرین", "Bahreïn",
            "Bahrain", "Bahrein", "Бахрейн", "Bahreyn", "Bahrain"}},
    {"BD", {"Bangladesh", "بنغلاديش", "Bangladesch", "Bangladés", "بنگلادش", "Bangladesh",
            "Bangladesh", "Bangladesh", "Бангладеш", "Bangladeş", "Bangladesh"}},
    {"BY", {"Belarus", "بيلاروسيا", "Belarus", "Bielorrusia", "بلاروس", "Biélorussie",
            "Belarus", "Bielorrússia", "Беларусь", "Belarus", "Belarus"}},
    {"BE", {"Belgium", "بلجيكا", "Belgien", "Bélgica", "بلژیک", "Belgique",
            "Belgia", "Bélgica", "Бельгия", "Belçika", "Bỉ"}},
    {"BO", {"Bolivia", "بوليفيا", "Bolivien", "Bolivia", "بولیوی", "Bolivie",
            "Bolivia", "Bolívia", "Боливия", "Bolivya", "Bolivia"}},
    {"BA", {"Bosnia and Herzegovina", "البوسنة والهرسك", "Bosnien und Herzegowina", "Bosnia y Herzegovina", "بوسنی و هرزگوین", "Bosnie-Herzégovine",
            "Bosnia dan Herzegovina", "Bósnia e Herzegovina", "Босния и Герцеговина", "Bosna-Hersek", "Bosnia và Herzegovina"}},
    {"BR", {"Brazil", "البرازيل", "Brasilien", "Brasil", "برزیل", "Brésil",
            "Brasil", "Brasil", "Бразилия", "Brezilya", "Brazil"}},
    {"BG", {"Bulgaria", "بلغاريا", "Bulgarien", "Bulgaria", "بلغارستان", "Bulgarie",
            "Bulgaria", "Bulgária", "Болгария", "Bulgaristan", "Bulgaria"}},
    {"KH", {"Cambodia", "كمبوديا", "Kambodscha", "Camboya", "کامبوج", "Cambodge",
            "Kamboja", "Camboja", "Камбоджа", "Kamboçya", "Campuchia"}},
    {"CM", {"Cameroon", "الكاميرون", "Kamerun", "Camerún", "کامرون", "Cameroun",
            "Kamerun", "Camarões", "Камерун", "Kamerun", "Cameroon"}},
    {"CA", {"Canada", "كندا", "Kanada", "Canadá", "کانادا", "Canada",
            "Kanada", "Canadá", "Канада", "Kanada", "Canada"}},
    {"CL", {"Chile", "تشيلي", "Chile", "Chile", "شیلی", "Chili",
            "Chili", "Chile", "Чили", "Şili", "Chile"}},
    {"CN", {"China", "الصين", "China", "China", "چین", "Chine",
            "Tiongkok", "China", "Китай", "Çin", "Trung Quốc"}},
    {"CO", {"Colombia", "كولومبيا", "Kolumbien", "Colombia", "کلمبیا", "Colombie",
            "Kolombia", "Colômbia", "Колумбия", "Kolombiya", "Colombia"}},
    {"CR", {"Costa Rica", "كوستاريكا", "Costa Rica", "Costa Rica", "کاستاریکا", "Costa Rica",
            "Kosta Rika", "Costa Rica", "Коста-Рика", "Kosta Rika", "Costa Rica"}},
    {"HR", {"Croatia", "كرواتيا", "Kroatien", "Croacia", "کرواسی", "Croatie",
            "Kroasia", "Croácia", "Хорватия", "Hırvatistan", "Croatia"}},
    {"CY", {"Cyprus", "قبرص", "Zypern", "Chipre", "قبرس", "Chypre",
            "Siprus", "Chipre", "Кипр", "Kıbrıs", "Síp"}},
    {"CZ", {"Czechia", "التشيك", "Tschechien", "Chequia", "چک", "Tchéquie",
            "Ceko", "Tchéquia", "Чехия", "Çekya", "Séc"}},
    {"DK", {"Denmark", "الدنمارك", "Dänemark", "Dinamarca", "دانمارک", "Danemark",
            "Denmark", "Dinamarca", "Дания", "Danimarka", "Đan Mạch"}},
    {"DO", {"Dominican Republic", "جمهورية الدومينيكان", "Dominikanische Republik", "República Dominicana", "جمهوری دومینیکن", "République dominicaine",
            "Republik Dominika", "República Dominicana", "Доминиканская Республика", "Dominik Cumhuriyeti", "Cộng hòa Dominica"}},
    {"EC", {"Ecuador", "الإكوادور", "Ecuador", "Ecuador", "اکوادور", "Équateur",
            "Ekuador", "Equador", "Эквадор", "Ekvador", "Ecuador"}},
    {"EG", {"Egypt", "مصر", "Ägypten", "Egipto", "مصر", "Égypte",
            "Mesir", "Egito", "Египет", "Mısır", "Ai Cập"}},
    {"EE", {"Estonia", "إستونيا", "Estland", "Estonia", "استونی", "Estonie",
            "Estonia", "Estônia", "Эстония", "Estonya", "Estonia"}},
    {"ET", {"Ethiopia", "إثيوبيا", "Äthiopien", "Etiopía", "اتیوپی", "Éthiopie",
            "Etiopia", "Etiópia", "Эфиопия", "Etiyopya", "Ethiopia"}},
    {"FI", {"Finland", "فنلندا", "Finnland", "Finlandia", "فنلاند", "Finlande",
            "Finlandia", "Finlândia", "Финляндия", "Finlandiya", "Phần Lan"}},
    {"FR", {"France", "فرنسا", "Frankreich", "Francia", "فرانسه", "France",
            "Prancis", "França", "Франция", "Fransa", "Pháp"}},
    {"GE", {"Georgia", "جورجيا", "Georgien", "Georgia", "گرجستان", "Géorgie",
            "Georgia", "Geórgia", "Грузия", "Gürcistan", "Gruzia"}},
    {"DE", {"Germany", "ألمانيا", "Deutschland", "Alemania", "آلمان", "Allemagne",
            "Jerman", "Alemanha", "Германия", "Almanya", "Đức"}},
    {"GH", {"Ghana", "غانا", "Ghana", "Ghana", "غنا", "Ghana",
            "Ghana", "Gana", "Гана", "Gana", "Ghana"}},
    {"GR", {"Greece", "اليونان", "Griechenland", "Grecia", "یونان", "Grèce",
            "Yunani", "Grécia", "Греция", "Yunanistan", "Hy Lạp"}},
    {"GT", {"Guatemala", "غواتيمالا", "Guatemala", "Guatemala", "گواتمالا", "Guatemala",
            "Guatemala", "Guatemala", "Гватемала", "Guatemala", "Guatemala"}},
    {"HK", {"Hong Kong", "هونغ كونغ", "Hongkong", "Hong Kong", "هنگ کنگ", "Hong Kong",
            "Hong Kong", "Hong Kong", "Гонконг", "Hong Kong", "Hồng Kông"}},
    {"HU", {"Hungary", "المجر", "Ungarn", "Hungría", "مجارستان", "Hongrie",
            "Hungaria", "Hungria", "Венгрия", "Macaristan", "Hungary"}},
    {"IS", {"Iceland", "آيسلندا", "Island", "Islandia", "ایسلند", "Islande",
            "Islandia", "Islândia", "Исландия", "İzlanda", "Iceland"}},
    {"IN", {"India", "الهند", "Indien", "India", "هند", "Inde",
            "India", "Índia", "Индия", "Hindistan", "Ấn Độ"}},
    {"ID", {"Indonesia", "إندونيسيا", "Indonesien", "Indonesia", "اندونزی", "Indonésie",
            "Indonesia", "Indonésia", "Индонезия", "Endonezya", "Indonesia"}},
    {"IR", {"Iran", "إيران", "Iran", "Irán", "ایران", "Iran",
            "Iran", "Irã", "Иран", "İran", "Iran"}},
    {"IQ", {"Iraq", "العراق", "Irak", "Irak", "عراق", "Irak",
            "Irak", "Iraque", "Ирак", "Irak", "Iraq"}},
    {"IE", {"Ireland", "أيرلندا", "Irland", "Irlanda", "ایرلند", "Irlande",
            "Irlandia", "Irlanda", "Ирландия", "İrlanda", "Ireland"}},
    {"IL", {"Israel", "إسرائيل", "Israel", "Israel", "اسرائیل", "Israël",
            "Israel", "Israel", "Израиль", "İsrail", "Israel"}},
    {"IT", {"Italy", "إيطاليا", "Italien", "Italia", "ایتالیا", "Italie",
            "Italia", "Itália", "Италия", "İtalya", "Ý"}},
    {"JM", {"Jamaica", "جامايكا", "Jamaika", "Jamaica", "جامائیکا", "Jamaïque",
            "Jamaika", "Jamaica", "Ямайка", "Jamaika", "Jamaica"}},
    {"JP", {"Japan", "اليابان", "Japan", "Japón", "ژاپن", "Japon",
            "Jepang", "Japão", "Япония", "Japonya", "Nhật Bản"}},
    {"JO", {"Jordan", "الأردن", "Jordanien", "Jordania", "اردن", "Jordanie",
            "Yordania", "Jordânia", "Иордания", "Ürdün", "Jordan"}},
    {"KZ", {"Kazakhstan", "كازاخستان", "Kasachstan", "Kazajistán", "قزاقستان", "Kazakhstan",
            "Kazakhstan", "Cazaquistão", "Казахстан", "Kazakistan", "Kazakhstan"}},
    {"KE", {"Kenya", "كينيا", "Kenia", "Kenia", "کنیا", "Kenya",
            "Kenya", "Quênia", "Кения", "Kenya", "Kenya"}},
    {"KW", {"Kuwait", "الكويت", "Kuwait", "Kuwait", "کویت", "Koweït",
            "Kuwait", "Kuwait", "Кувейт", "Kuveyt", "Kuwait"}},
    {"KG", {"Kyrgyzstan", "قيرغيزستان", "Kirgisistan", "Kirguistán", "قرقیزستان", "Kirghizistan",
            "Kirgizstan", "Quirguistão", "Киргизия", "Kırgızistan", "Kyrgyzstan"}},
    {"LA", {"Laos", "لاوس", "Laos", "Laos", "لائوس", "Laos",
            "Laos", "Laos", "Лаос", "Laos", "Lào"}},
    {"LV", {"Latvia", "لاتفيا", "Lettland", "Letonia", "لتونی", "Lettonie",
            "Latvia", "Letônia", "Латвия", "Letonya", "Latvia"}},
    {"LB", {"Lebanon", "لبنان", "Libanon", "Líbano", "لبنان", "Liban",
            "Lebanon", "Líbano", "Ливан", "Lübnan", "Liban"}},
    {"LY", {"Libya", "ليبيا", "Libyen", "Libia", "لیبی", "Libye",
            "Libya", "Líbia", "Ливия", "Libya", "Libya"}},
    {"LT", {"Lithuania", "ليتوانيا", "Litauen", "Lituania", "لیتوانی", "Lituanie",
            "Lituania", "Lituânia", "Литва", "Litvanya", "Litva"}},
    {"LU", {"Luxembourg", "لوكسمبورغ", "Luxemburg", "Luxemburgo", "لوکزامبورگ", "Luxembourg",
            "Luksemburg", "Luxemburgo", "Люксембург", "Lüksemburg", "Luxembourg"}},
    {"MY", {"Malaysia", "ماليزيا", "Malaysia", "Malasia", "مالزی", "Malaisie",
            "Malaysia", "Malásia", "Малайзия", "Malezya", "Malaysia"}},
    {"MT", {"Malta", "مالطا", "Malta", "Malta", "مالت", "Malte",
            "Malta", "Malta", "Мальта", "Malta", "Malta"}},
    {"MX", {"Mexico", "المكسيك", "Mexiko", "México", "مکزیک", "Mexique",
            "Meksiko", "México", "Мексика", "Meksika", "Mexico"}},
    {"MD", {"Moldova", "مولدوفا", "Moldau", "Moldavia", "مولداوی", "Moldavie",
            "Moldova", "Moldávia", "Молдавия", "Moldova", "Moldova"}},
    {"MN", {"Mongolia", "منغوليا", "Mongolei", "Mongolia", "مغولستان", "Mongolie",
            "Mongolia", "Mongólia", "Монголия", "Moğolistan", "Mông Cổ"}},
    {"ME", {"Montenegro", "الجبل الأسود", "Montenegro", "Montenegro", "مونته‌نگرو", "Monténégro",
            "Montenegro", "Montenegro", "Черногория", "Karadağ", "Montenegro"}},
    {"MA", {"Morocco", "المغرب", "Marokko", "Marruecos", "مراکش", "Maroc",
            "Maroko", "Marrocos", "Марокко", "Fas", "Maroc"}},
    {"MM", {"Myanmar", "ميانمار", "Myanmar", "Birmania", "میانمار", "Birmanie",
            "Myanmar", "Mianmar", "Мьянма", "Myanmar", "Myanmar"}},
    {"NP", {"Nepal", "نيبال", "Nepal", "Nepal", "نپال", "Népal",
            "Nepal", "Nepal", "Непал", "Nepal", "Nepal"}},
    {"NL", {"Netherlands", "هولندا", "Niederlande", "Países Bajos", "هلند", "Pays-Bas",
            "Belanda", "Países Baixos", "Нидерланды", "Hollanda", "Hà Lan"}},
    {"NZ", {"New Zealand", "نيوزيلندا", "Neuseeland", "Nueva Zelanda", "نیوزیلند", "Nouvelle-Zélande",
            "Selandia Baru", "Nova Zelândia", "Новая Зеландия", "Yeni Zelanda", "New Zealand"}},
    {"NG", {"Nigeria", "نيجيريا", "Nigeria", "Nigeria", "نیجریه", "Nigeria",
            "Nigeria", "Nigéria", "Нигерия", "Nijerya", "Nigeria"}},
    {"MK", {"North Macedonia", "مقدونيا الشمالية", "Nordmazedonien", "Macedonia del Norte", "مقدونیه شمالی", "Macédoine du Nord",
            "Makedonia Utara", "Macedônia do Norte", "Северная Македония", "Kuzey Makedonya", "Bắc Macedonia"}},
    {"NO", {"Norway", "النرويج", "Norwegen", "Noruega", "نروژ", "Norvège",
            "Norwegia", "Noruega", "Норвегия", "Norveç", "Na Uy"}},
    {"OM", {"Oman", "عُمان", "Oman", "Omán", "عمان", "Oman",
            "Oman", "Omã", "Оман", "Umman", "Oman"}},
    {"PK", {"Pakistan", "باكستان", "Pakistan", "Pakistán", "پاکستان", "Pakistan",
            "Pakistan", "Paquistão", "Пакистан", "Pakistan", "Pakistan"}},
    {"PS", {"Palestine", "فلسطين", "Palästina", "Palestina", "فلسطین", "Palestine",
            "Palestina", "Palestina", "Палестина", "Filistin", "Palestine"}},
    {"PA", {"Panama", "بنما", "Panama", "Panamá", "پاناما", "Panama",
            "Panama", "Panamá", "Панама", "Panama", "Panama"}},
    {"PY", {"Paraguay", "باراغواي", "Paraguay", "Paraguay", "پاراگوئه", "Paraguay",
            "Paraguay", "Paraguai", "Парагвай", "Paraguay", "Paraguay"}},
    {"PE", {"Peru", "بيرو", "Peru", "Perú", "پرو", "Pérou",
            "Peru", "Peru", "Перу", "Peru", "Peru"}},
    {"PH", {"Philippines", "الفلبين", "Philippinen", "Filipinas", "فیلیپین", "Philippines",
            "Filipina", "Filipinas", "Филиппины", "Filipinler", "Philippines"}},
    {"PL", {"Poland", "بولندا", "Polen", "Polonia", "لهستان", "Pologne",
            "Polandia", "Polônia", "Польша", "Polonya", "Ba Lan"}},
    {"PT", {"Portugal", "البرتغال", "Portugal", "Portugal", "پرتغال", "Portugal",
            "Portugal", "Portugal", "Португалия", "Portekiz", "Bồ Đào Nha"}},
    {"QA", {"Qatar", "قطر", "Katar", "Catar", "قطر", "Qatar",
            "Qatar", "Catar", "Катар", "Katar", "Qatar"}},
    {"RO", {"Romania", "رومانيا", "Rumänien", "Rumania", "رومانی", "Roumanie",
            "Rumania", "Romênia", "Румыния", "Romanya", "Romania"}},
    {"RU", {"Russia", "روسيا", "Russland", "Rusia", "روسیه", "Russie",
            "Rusia", "Rússia", "Россия", "Rusya", "Nga"}},
    {"SA", {"Saudi Arabia", "السعودية", "Saudi-Arabien", "Arabia Saudita", "عربستان سعودی", "Arabie saoudite",
            "Arab Saudi", "Arábia Saudita", "Саудовская Аравия", "Suudi Arabistan", "Ả Rập Xê Út"}},
    {"RS", {"Serbia", "صربيا", "Serbien", "Serbia", "صربستان", "Serbie",
            "Serbia", "Sérvia", "Сербия", "Sırbistan", "Serbia"}},
    {"SG", {"Singapore", "سنغافورة", "Singapur", "Singapur", "سنگاپور", "Singapour",
            "Singapura", "Singapura", "Сингапур", "Singapur", "Singapore"}},
    {"SK", {"Slovakia", "سلوفاكيا", "Slowakei", "Eslovaquia", "اسلواکی", "Slovaquie",
            "Slowakia", "Eslováquia", "Словакия", "Slovakya", "Slovakia"}},
    {"SI", {"Slovenia", "سلوفينيا", "Slowenien", "Eslovenia", "اسلوونی", "Slovénie",
            "Slovenia", "Eslovênia", "Словения", "Slovenya", "Slovenia"}},
    {"ZA", {"South Africa", "جنوب أفريقيا", "Südafrika", "Sudáfrica", "آفریقای جنوبی", "Afrique du Sud",
            "Afrika Selatan", "África do Sul", "ЮАР", "Güney Afrika", "Nam Phi"}},
    {"KR", {"South Korea", "كوريا الجنوبية", "Südkorea", "Corea del Sur", "کره جنوبی", "Corée du Sud",
            "Korea Selatan", "Coreia do Sul", "Южная Корея", "Güney Kore", "Hàn Quốc"}},
    {"ES", {"Spain", "إسبانيا", "Spanien", "España", "اسپانیا", "Espagne",
            "Spanyol", "Espanha", "Испания", "İspanya", "Tây Ban Nha"}},
    {"LK", {"Sri Lanka", "سريلانكا", "Sri Lanka", "Sri Lanka", "سری‌لانکا", "Sri Lanka",
            "Sri Lanka", "Sri Lanka", "Шри-Ланка", "Sri Lanka", "Sri Lanka"}},
    {"SE", {"Sweden", "السويد", "Schweden", "Suecia", "سوئد", "Suède",
            "Swedia", "Suécia", "Швеция", "İsveç", "Thụy Điển"}},
    {"CH", {"Switzerland", "سويسرا", "Schweiz", "Suiza", "سوئیس", "Suisse",
            "Swiss", "Suíça", "Швейцария", "İsviçre", "Thụy Sĩ"}},
    {"TW", {"Taiwan", "تايوان", "Taiwan", "Taiwán", "تایوان", "Taïwan",
            "Taiwan", "Taiwan", "Тайвань", "Tayvan", "Đài Loan"}},
    {"TJ", {"Tajikistan", "طاجيكستان", "Tadschikistan", "Tayikistán", "تاجیکستان", "Tadjikistan",
            "Tajikistan", "Tajiquistão", "Таджикистан", "Tacikistan", "Tajikistan"}},
    {"TZ", {"Tanzania", "تنزانيا", "Tansania", "Tanzania", "تانزانیا", "Tanzanie",
            "Tanzania", "Tanzânia", "Танзания", "Tanzanya", "Tanzania"}},
    {"TH", {"Thailand", "تايلاند", "Thailand", "Tailandia", "تایلند", "Thaïlande",
            "Thailand", "Tailândia", "Таиланд", "Tayland", "Thái Lan"}},
    {"TN", {"Tunisia", "تونس", "Tunesien", "Túnez", "تونس", "Tunisie",
            "Tunisia", "Tunísia", "Тунис", "Tunus", "Tunisia"}},
    {"TR", {"Türkiye", "تركيا", "Türkei", "Turquía", "ترکیه", "Turquie",
            "Turki", "Turquia", "Турция", "Türkiye", "Thổ Nhĩ Kỳ"}},
    {"TM", {"Turkmenistan", "تركمانستان", "Turkmenistan", "Turkmenistán", "ترکمنستان", "Turkménistan",
            "Turkmenistan", "Turcomenistão", "Туркмения", "Türkmenistan", "Turkmenistan"}},
    {"UA", {"Ukraine", "أوكرانيا", "Ukraine", "Ucrania", "اوکراین", "Ukraine",
            "Ukraina", "Ucrânia", "Украина", "Ukrayna", "Ukraina"}},
    {"AE", {"United Arab Emirates", "الإمارات", "Vereinigte Arabische Emirate", "Emiratos Árabes Unidos", "امارات", "Émirats arabes unis",
            "Uni Emirat Arab", "Emirados Árabes Unidos", "ОАЭ", "BAE", "UAE"}},
    {"GB", {"United Kingdom", "المملكة المتحدة", "Vereinigtes Königreich", "Reino Unido", "بریتانیا", "Royaume-Uni",
            "Britania Raya", "Reino Unido", "Великобритания", "Birleşik Krallık", "Vương quốc Anh"}},
    {"US", {"United States", "الولايات المتحدة", "Vereinigte Staaten", "Estados Unidos", "ایالات متحده", "États-Unis",
            "Amerika Serikat", "Estados Unidos", "США", "ABD", "Hoa Kỳ"}},
    {"UY", {"Uruguay", "الأوروغواي", "Uruguay", "Uruguay", "اروگوئه", "Uruguay",
            "Uruguay", "Uruguai", "Уругвай", "Uruguay", "Uruguay"}},
    {"UZ", {"Uzbekistan", "أوزبكستان", "Usbekistan", "Uzbekistán", "ازبکستان", "Ouzbékistan",
            "Uzbekistan", "Uzbequistão", "Узбекистан", "Özbekistan", "Uzbekistan"}},
    {"VE", {"Venezuela", "فنزويلا", "Venezuela", "Venezuela", "ونزوئلا", "Venezuela",
            "Venezuela", "Venezuela", "Венесуэла", "Venezuela", "Venezuela"}},
    {"VN", {"Vietnam", "فيتنام", "Vietnam", "Vietnam", "ویتنام", "Viêt Nam",
            "Vietnam", "Vietnã", "Вьетнам", "Vietnam", "Việt Nam"}},
    {"YE", {"Yemen", "اليمن", "Jemen", "Yemen", "یمن", "Yémen",
            "Yaman", "Iêmen", "Йемен", "Yemen", "Yemen"}},
};

// The first subtag of a locale name, lower case: "pt_BR" → "pt".
QString languageOf(const QString& locale) {
  // Compiled once; both "_" and "-" separate subtags, so "pt_BR" and "de-AT" both cut after the
  // language.
  static const QRegularExpression separator(QStringLiteral("[_-]"));
  const qsizetype cut = locale.indexOf(separator);
  // With no separator the whole name is the language, and lower-casing lets "FA_ir" select the
  // "fa" column.
  return (cut < 0 ? locale : locale.left(cut)).toLower();
}

// Each of the 26 regional indicator symbols is its capital letter shifted by this offset; a pair
// of them is shown as that region's flag.
constexpr char32_t kRegionalIndicatorOffset = 127397;  // 'A' + 127397 = U+1F1E6

}  // namespace

// Positions here are the NameRow columns: "en" is 0, "pt" is 7, "ru" is 8.
const QStringList& exitCountryNameLanguages() {
  static const QStringList languages = {"en", "ar", "de", "es", "fa", "fr", "id", "pt", "ru", "tr", "vi"};
  return languages;
}

// Pairs of code and English name in kNameRows order, which is sorted by the English name.
const QList<std::pair<QString, QString>>& englishCountryList() {
  static const QList<std::pair<QString, QString>> list = [] {
    QList<std::pair<QString, QString>> entries;
    // Codes are ASCII and read as Latin-1; names can be in any script and are read as UTF-8.
    for (const NameRow& row : kNameRows) entries.append({QString::fromLatin1(row.code), QString::fromUtf8(row.names[0])});
    return entries;
  }();
  return list;
}

// Each code maps to all eleven names in column order. A QMap iterates by code, not by English
// name, so englishCountryList is used where name order matters.
const QMap<QString, QStringList>& exitCountryNameTable() {
  static const QMap<QString, QStringList> table = [] {
    QMap<QString, QStringList> rows;
    for (const NameRow& row : kNameRows) {
      QStringList names;
      for (const char* name : row.names) names.append(QString::fromUtf8(name));
      // insert replaces an existing key, so if a code appeared twice the later row would win.
      rows.insert(QString::fromLatin1(row.code), names);
    }
    return rows;
  }();
  return table;
}

QString exitCountryName(const QString& code, const QString& locale) {
  // Surrounding spaces are dropped and the code is upper-cased, so " de" finds the "DE" row.
  const QString key = code.trimmed().toUpper();
  // A blank or whitespace-only code gives an empty name without touching the tables.
  if (key.isEmpty()) return QString("");
  const auto row = exitCountryNameTable().constFind(key);
  // The list and the table come from the same rows, so a code missing here is missing from the
  // list too, and the fallback returns the normalised code itself, e.g. "XK".
  if (row == exitCountryNameTable().cend()) return countryNameByCode(key);
  // An unknown language such as "zh_CN" gives -1, which maps to the English column; "pt_BR" gives
  // 7, so "BR" reads "Brasil".
  const qsizetype column = exitCountryNameLanguages().indexOf(languageOf(locale));
  return row->at(column < 0 ? 0 : column);
}

// The Russian form changes only the ending, and every other language returns exitCountryName
// unchanged.
QString exitCountryNameVia(const QString& code, const QString& locale) {
  const QString name = exitCountryName(code, locale);
  // The check uses the locale's language subtag, so "ru_RU" counts as Russian here even though
  // DataUnits::label compares exactly.
  if (languageOf(locale) != u"ru") return name;
  // A final "ия" becomes "ию": "Россия" gives "Россию" and "Франция" gives "Францию".
  if (name.endsWith(u"ия")) return name.chopped(1) + u'ю';
  // A final "а" becomes "у": "Канада" gives "Канаду". Names with other endings, such as "Китай",
  // "США" or a bare code, pass through unchanged.
  if (name.endsWith(u'а')) return name.chopped(1) + u'у';
  return name;
}

// A linear, case-sensitive search through the English list; callers are expected to pass an
// upper-case code, as exitCountryName does.
QString countryNameByCode(const QString& code) {
  for (const auto& [listed, name] : englishCountryList()) {
    if (listed == code) return name;
  }
  // An unlisted code is returned as it was given.
  return code;
}

QString flagOf(const QString& code) {
  // Anything other than exactly two UTF-16 units gets the globe emoji instead of a flag.
  if (code.size() != 2) return QStringLiteral("🌍");
  // Each code unit is shifted by the same offset, so only capital A–Z land among the regional
  // indicators: "DE" gives U+1F1E9 U+1F1EA.
  const char32_t symbols[] = {code[0].unicode() + kRegionalIndicatorOffset, code[1].unicode() + kRegionalIndicatorOffset};
  // fromUcs4 is needed because the shifted values lie outside the Basic Multilingual Plane, so
  // each one becomes a surrogate pair.
  return QString::fromUcs4(symbols, 2);
}

// Two different globes: "🌐" when normalisation leaves nothing, and "🌍" from flagOf when a
// normalised code is not two characters long.
QString exitCountryFlag(const QString& code) {
  const QString normalized = normalizeExitCountryCode(code);
  return normalized.isEmpty() ? QStringLiteral("🌐") : flagOf(normalized);
}

}  // namespace ostrel::ui
