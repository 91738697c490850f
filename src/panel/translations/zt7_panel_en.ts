<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>PanelApplication</name>
    <message>
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>TNXGF7_About</name>
    <message>
        <source>バージョン情報</source>
        <translation>About</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TNXGF7_Calib</name>
    <message>
        <source>キャリブレーション</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>キャリブレーション開始</source>
        <translation>Start calibration</translation>
    </message>
</context>
<context>
    <name>TNXGF7_CalibScreen</name>
    <message>
        <source>CalibScreen</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TNXGF7_Comms</name>
    <message>
        <source>ポート</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>レート</source>
        <comment>serial baud rate</comment>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>サンプルレート</source>
        <translation>Sample rate</translation>
    </message>
    <message>
        <source>オーダー</source>
        <translation>Channel order</translation>
    </message>
    <message>
        <source>ユーザー</source>
        <translation>User-defined</translation>
    </message>
    <message>
        <source>リニア</source>
        <translation>Linear</translation>
    </message>
    <message>
        <source>拡張設定</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>センサーサイズ</source>
        <translation>Sensor size</translation>
    </message>
    <message>
        <source>ステータス</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>オープン</source>
        <comment>ask for the port to be opened</comment>
        <translation>Open port</translation>
    </message>
    <message>
        <source>オープン</source>
        <comment>the port is open</comment>
        <translation>Open</translation>
    </message>
    <message>
        <source>アクティブ</source>
        <translation>Active</translation>
    </message>
    <message>
        <source>有効</source>
        <translation>Valid</translation>
    </message>
    <message>
        <source>サイズ</source>
        <translation>Scan size</translation>
    </message>
    <message>
        <source>失敗</source>
        <translation>Lost packets</translation>
    </message>
    <message>
        <source>レート</source>
        <comment>scans accepted per rate window</comment>
        <translation>Scan rate</translation>
    </message>
</context>
<context>
    <name>TNXGF7_Edge</name>
    <message>
        <source>エッジ補正</source>
        <translation>Edge correction</translation>
    </message>
</context>
<context>
    <name>TNXGF7_Linearity</name>
    <message>
        <source>ドラッグのしきい値</source>
        <translation>Linearity correction</translation>
    </message>
    <message>
        <source>詳細設定</source>
        <translation>Advanced</translation>
    </message>
</context>
<context>
    <name>TNXGF7_Main</name>
    <message>
        <source>接続</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>感度</source>
        <translation>Sensitivity</translation>
    </message>
    <message>
        <source>キャリブレーション</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>マウス</source>
        <translation>Mouse</translation>
    </message>
    <message>
        <source>グラフ</source>
        <translation>Graph</translation>
    </message>
    <message>
        <source>テスト</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>補正</source>
        <translation>Edges</translation>
    </message>
    <message>
        <source>製造元</source>
        <translation>Manufacturer</translation>
    </message>
    <message>
        <source>ファイル</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>ドライバ開始</source>
        <translation>Sta&amp;rt driver</translation>
    </message>
    <message>
        <source>ドライバ停止</source>
        <translation>St&amp;op driver</translation>
    </message>
    <message>
        <source>ロード</source>
        <translation>&amp;Load saved settings</translation>
    </message>
    <message>
        <source>セーブ</source>
        <translation>&amp;Save settings</translation>
    </message>
    <message>
        <source>ログ</source>
        <translation>Sensor lo&amp;g</translation>
    </message>
    <message>
        <source>記録開始</source>
        <translation>Start &amp;recording</translation>
    </message>
    <message>
        <source>再生</source>
        <translation>&amp;Play back</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>&amp;Stop</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>&amp;Quit</translation>
    </message>
    <message>
        <source>停止して終了</source>
        <translation>Stop &amp;driver and quit</translation>
    </message>
    <message>
        <source>表示</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>ヘルプ</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>バージョン情報</source>
        <translation>&amp;About</translation>
    </message>
</context>
<context>
    <name>TNXGF7_Output</name>
    <message>
        <source>マウスの動作</source>
        <translation>Mouse behaviour</translation>
    </message>
    <message>
        <source>マウスを操作しない</source>
        <translation>No mouse input</translation>
    </message>
    <message>
        <source>マウスのムーブのみ</source>
        <translation>Move pointer only</translation>
    </message>
    <message>
        <source>タッチダウンでクリック</source>
        <translation>Click on touch</translation>
    </message>
    <message>
        <source>タッチアウトでクリック</source>
        <translation>Click on release</translation>
    </message>
    <message>
        <source>選択/ムーブ/リリース</source>
        <translation>Press, drag, release</translation>
    </message>
    <message>
        <source>選択/ホールド/リリース</source>
        <translation>Press, hold, release</translation>
    </message>
    <message>
        <source>選択/ムーブ/リリース/右クリック</source>
        <translation>Press, drag, release; hold to right-click</translation>
    </message>
    <message>
        <source>マウス操作</source>
        <translation>Mouse control</translation>
    </message>
    <message>
        <source>マウスの操作を有効にする</source>
        <translation>Enable mouse control</translation>
    </message>
</context>
<context>
    <name>TNXGF7_Save</name>
    <message>
        <source>NX7 Save</source>
        <translation>Save settings</translation>
    </message>
    <message>
        <source>設定の変更が完了しました</source>
        <translation>The settings have been changed.</translation>
    </message>
    <message>
        <source>変更された設定を保存しますか？</source>
        <translation>Save the changed settings?</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Don&apos;t save</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Save</translation>
    </message>
</context>
<context>
    <name>TNXGF7_Sense</name>
    <message>
        <source>全体の検出感度</source>
        <translation>Overall sensitivity</translation>
    </message>
    <message>
        <source>詳細設定</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>ドラッグのしきい値</source>
        <translation>Tracking threshold</translation>
    </message>
    <message>
        <source>タッチ検出のしきい値</source>
        <translation>Touch threshold</translation>
    </message>
    <message>
        <source>現在の検出値</source>
        <translation>Current signal</translation>
    </message>
    <message>
        <source>自動調整</source>
        <translation>Adjust automatically</translation>
    </message>
</context>
<context>
    <name>TNXGF7_SenseScreen</name>
    <message>
        <source>NXGF7_SenseScreen</source>
        <translation>Adjusting touch levels</translation>
    </message>
    <message>
        <source>ターゲットを指で触ってください</source>
        <translation>Touch the target with your finger</translation>
    </message>
    <message>
        <source>指を離してください</source>
        <translation>Lift your finger off the screen</translation>
    </message>
    <message>
        <source>タイムアウト</source>
        <translation>Timeout</translation>
    </message>
</context>
<context>
    <name>TNXGF7_Status</name>
    <message>
        <source>センサー</source>
        <translation>Sensor</translation>
    </message>
    <message>
        <source>Not Present</source>
        <translation>Not Present</translation>
    </message>
    <message>
        <source>Present</source>
        <translation>Present</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>ZT7_DRIVER ended: %1</source>
        <translation>ZT7_DRIVER ended: %1</translation>
    </message>
</context>
</TS>
