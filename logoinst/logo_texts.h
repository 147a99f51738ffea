// Every text the logo installer shows, in UTF-8; the Win32 shell hands them
// to the wide API so that they read right on any system locale. The line
// breaks of the error texts are "\n\r" in that order, as the help quotes them.
#pragma once

// The program's title and the main form.
constexpr const char kLogoTitle[] = "みぽみぽロゴ インストーラ";
constexpr const char kLogoInstallCaption[] = "インストール";
constexpr const char kLogoUninstallCaption[] = "アンインストール";
constexpr const char kLogoCancelCaption[] = "キャンセル";
constexpr const char kLogoInstallLabel[] = "起動/終了ロゴをインストールします。";
constexpr const char kLogoUninstallLabel[] = "起動/終了ロゴをアンインストールします。";
// The install button's hint as the form is built, then as each mode sets it.
constexpr const char kLogoInstallHintDefault[] = "起動/終了ロゴをインストール";
constexpr const char kLogoInstallHint[] = "起動/終了ロゴをインストールします";
constexpr const char kLogoUninstallHint[] = "起動/終了ロゴを元に戻します";
constexpr const char kLogoCancelHint[] = "みぽみぽロゴ インストーラを終了します";
constexpr const char kLogoHelpHint[] = "ヘルプを開きます";

// The pop-up menu and the version box.
constexpr const char kLogoAboutMenu[] = "バージョン情報";
constexpr const char kLogoAboutCaption[] = "バージョン情報";
constexpr const char kLogoVersion[] = "Version 1.00";
constexpr const char kLogoOk[] = "OK";

// The three reports, captioned kLogoErrorCaption.
constexpr const char kLogoErrorCaption[] = "みぽみぽロゴインストーラ・エラー";
constexpr const char kLogoMissingBackupText[] =
    "バックアップ・ファイルが不足しています。\n\r"
    "アンインストールを中止します。\n\r"
    "詳しくはヘルプの「エラーメッセージ」の項目を参照してください。";
constexpr const char kLogoMissingSourceText[] =
    "起動/終了ロゴのインストールに必要なファイルが足りません。\n\r"
    "インストールを中止します。\n\r"
    "詳しくはヘルプの「エラーメッセージ」の項目を参照してください。";
constexpr const char kLogoBackupNameTakenText[] =
    "バックアップ用に使用するものと同名のファイルがすでに存在します。\n\r"
    "インストールを中止します。\n\r"
    "詳しくはヘルプの「エラーメッセージ」の項目を参照してください。";

// Without the Windows directory nothing can be placed; also captioned
// kLogoErrorCaption.
constexpr const char kLogoNoWindowsDirInstallText[] =
    "Windows フォルダの場所を取得できませんでした。\n\r"
    "インストールを中止します。";
constexpr const char kLogoNoWindowsDirUninstallText[] =
    "Windows フォルダの場所を取得できませんでした。\n\r"
    "アンインストールを中止します。";

// The confirmations, captioned kLogoConfirmCaption.
constexpr const char kLogoConfirmCaption[] = "確認";
constexpr const char kLogoInstalledText[] = "起動/終了ロゴをインストールしました！";
constexpr const char kLogoUninstalledText[] = "起動/終了ロゴをアンインストールしました。";

// The help file, beside the installer.
constexpr const char kLogoHelpFile[] = "MipoLogo.txt";
