// The company settings page, as web/app sees it; web/app imports this file only.
export { CompanySettingsPage } from "./CompanySettingsPage";
