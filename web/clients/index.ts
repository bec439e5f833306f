// The client pages, as web/app sees them; web/app imports this file only.
export { ClientEditPage } from "./ClientEditPage";
export { ClientListPage } from "./ClientListPage";
